/*
 * Builds the console's start page: three framed boxes for user information, to-do items and
 * notices, laid over a welcome picture or a painted gradient. StartTodoQuery runs a background
 * query numbered by FQueryNo, and only the newest answer reaches ApplyTodoAnswer. That answer
 * fills the user lines and up to kTodoLines links, whose trade codes OpenTodo later loads as
 * modules. LoadNotices fetches the notices through trade 586092, and the prior and next links step
 * through them with FNoticeIndex. Every line stays hidden until an answer fills it, and its icon
 * follows it.
 */
#include "KyStartPage.h"

#include "KyDateText.h"
#include "KyEnvelope.h"
#include "KyGlobalVariable.h"
#include "KyMessage.h"
#include "KyModuleLoader.h"
#include "KyModuleLookup.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KyXMLDoc.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace ky {

namespace {

// Appends a 16-pixel standard icon beside a word-wrapping label to the vertical layout that NewBox
// gave aBox, and returns the label.
QLabel* NewLine(QFrame* aBox, QStyle::StandardPixmap aIcon, const QString& aName) {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  auto* icon = new QLabel(aBox);
  icon->setPixmap(aBox->style()->standardIcon(aIcon).pixmap(16, 16));
  icon->setFixedSize(16, 16);
  auto* text = new QLabel(aBox);
  text->setObjectName(aName);
  text->setWordWrap(true);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addWidget(text, 1);
  static_cast<QVBoxLayout*>(aBox->layout())->addLayout(row);
  // The icon follows its line's visibility (SetLineVisible).
  icon->setVisible(false);
  text->setVisible(false);
  // The icon is stored as a QObject pointer so the QVariant can hold it; SetLineVisible casts it
  // back.
  text->setProperty("kyIcon", QVariant::fromValue(static_cast<QObject*>(icon)));
  return text;
}

void SetLineVisible(QLabel* aLine, bool aVisible) {
  aLine->setVisible(aVisible);
  // A label without the property changes only its own visibility.
  if (auto* icon = qobject_cast<QWidget*>(aLine->property("kyIcon").value<QObject*>())) icon->setVisible(aVisible);
}

} // namespace

QString NoticeHtml(const std::string& aText) {
  // An address ends at whitespace, angle brackets, quotes or the listed full-width punctuation, so
  // a Chinese comma or full stop after it stays outside the link.
  static const QRegularExpression kAddress(QStringLiteral(R"(https?://[^\s<>"'，。；、）]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
  const QString text = Q(aText);
  QString html;
  qsizetype from = 0;
  for (auto it = kAddress.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    html += text.mid(from, match.capturedStart() - from).toHtmlEscaped();
    const QString address = match.captured();
    html += QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), address.toHtmlEscaped());
    from = match.capturedEnd();
  }
  html += text.mid(from).toHtmlEscaped();
  // The replacement runs after escaping, so the inserted tags are not escaped again.
  html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  return html;
}

StartPage::StartPage(QWidget* aParent) : QWidget(aParent) {
  setObjectName(QStringLiteral("nbStart"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(28, 28, 28, 28);
  column->addStretch(1);
  auto* row = new QHBoxLayout;
  row->setSpacing(18);
  column->addLayout(row);

  pnlUserInfo = NewBox(QStringLiteral("pnlUserInfo"), QStringLiteral("尊敬的用户"), nullptr);
  for (int i = 0; i < 3; ++i)
    lblUserLines[i] = NewLine(pnlUserInfo, QStyle::SP_MessageBoxInformation, QStringLiteral("lblUserLine%1").arg(i + 1));
  static_cast<QVBoxLayout*>(pnlUserInfo->layout())->addStretch(1);

  pnlTodo = NewBox(QStringLiteral("pnlTodo"), QStringLiteral("待办事项"), &lblTodoCaption);
  for (int i = 0; i < kTodoLines; ++i) {
    QLabel* line = NewLine(pnlTodo, QStyle::SP_FileDialogDetailedView, QStringLiteral("lblTodo%1").arg(i + 1));
    line->setTextFormat(Qt::RichText);
    line->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Each link carries its line index, and OpenTodo takes the trade code from FTodoCodes, so the
    // href text is ignored.
    connect(line, &QLabel::linkActivated, this, [this, i] { OpenTodo(i); });
    lblTodoLines[i] = line;
  }
  static_cast<QVBoxLayout*>(pnlTodo->layout())->addStretch(1);

  pnlNotice = NewBox(QStringLiteral("pnlNotice"), QStringLiteral("最新公告"), nullptr);
  reNotice = new QTextBrowser(pnlNotice);
  reNotice->setObjectName(QStringLiteral("reNotice"));
  reNotice->setReadOnly(true);
  // The browser never navigates by itself; only http and https links go to the desktop, and any
  // other scheme is ignored.
  reNotice->setOpenLinks(false);
  reNotice->setFrameShape(QFrame::NoFrame);
  connect(reNotice, &QTextBrowser::anchorClicked, this, [](const QUrl& aUrl) {
    const QString scheme = aUrl.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) QDesktopServices::openUrl(aUrl);
  });
  pnlNotice->layout()->addWidget(reNotice);
  auto* links = new QHBoxLayout;
  links->addStretch(1);
  lblPrior = new QLabel(QStringLiteral("<a href=\"prior\">上一条</a>"), pnlNotice);
  lblPrior->setObjectName(QStringLiteral("lblPrior"));
  lblNext = new QLabel(QStringLiteral("<a href=\"next\">下一条</a>"), pnlNotice);
  lblNext->setObjectName(QStringLiteral("lblNext"));
  connect(lblPrior, &QLabel::linkActivated, this, [this] { ShowPriorNotice(); });
  connect(lblNext, &QLabel::linkActivated, this, [this] { ShowNextNotice(); });
  links->addWidget(lblPrior);
  links->addWidget(lblNext);
  static_cast<QVBoxLayout*>(pnlNotice->layout())->addLayout(links);

  // The 4:3:4 stretch factors share the row's width, and the stretch added first to the column
  // pushes the boxes toward the bottom.
  row->addWidget(pnlUserInfo, 4);
  row->addWidget(pnlTodo, 3);
  row->addWidget(pnlNotice, 4);
  column->addSpacing(12);
}

// When aCaptionLabel is not null, it receives the caption label, which the to-do box uses to show
// the query state.
QFrame* StartPage::NewBox(const QString& aName, const QString& aCaption, QLabel** aCaptionLabel) {
  auto* box = new QFrame(this);
  box->setObjectName(aName);
  box->setMinimumHeight(190);
  // The selector names only this box, so child frames such as the notice browser do not inherit
  // its border and background.
  box->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(255,255,255,225); border: 1px solid #9fb6d4;"
                                    " border-radius: 6px; }").arg(aName));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(14, 10, 14, 10);
  layout->setSpacing(6);
  auto* caption = new QLabel(aCaption, box);
  caption->setObjectName(aName + QStringLiteral("Caption"));
  QFont bold = caption->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() + 1);
  caption->setFont(bold);
  caption->setStyleSheet(QStringLiteral("color: #1d4f91; border: none; border-bottom: 1px solid #c8d6e8;"
                                        " padding-bottom: 4px;"));
  layout->addWidget(caption);
  if (aCaptionLabel) *aCaptionLabel = caption;
  return box;
}

// A null picture brings back the painted gradient and title.
void StartPage::SetWelcomePicture(const QPixmap& aPicture) {
  FPicture = aPicture;
  update();
}

void StartPage::SetBoxesVisible(bool aVisible) {
  pnlUserInfo->setVisible(aVisible);
  pnlTodo->setVisible(aVisible);
  pnlNotice->setVisible(aVisible);
}

// The picture is stretched over the whole page. Without one, a diagonal gradient and the welcome
// title are drawn, with the bank and product names left out when gKySysConfig is null.
void StartPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!FPicture.isNull()) {
    painter.drawPixmap(rect(), FPicture);
    return;
  }
  QLinearGradient sky(rect().topLeft(), rect().bottomRight());
  sky.setColorAt(0, QColor(0xE9, 0xF1, 0xFB));
  sky.setColorAt(1, QColor(0xBF, 0xD4, 0xEE));
  painter.fillRect(rect(), sky);
  QFont title = font();
  title.setPointSize(22);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(QColor(0x1d, 0x4f, 0x91));
  const QString product = gKySysConfig ? Q(gKySysConfig->GetRegBankCnName() + gKySysConfig->GetRegProductName())
                                       : QString();
  painter.drawText(rect().adjusted(36, 36, -36, -36), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("欢迎使用%1").arg(product));
}

void StartPage::StartTodoQuery() {
  lblTodoCaption->setText(QStringLiteral("待办事项查询中..."));
  // Each start increments FQueryNo, and the callback compares its own number with the current one,
  // so an answer from an older query is dropped.
  const int queryNo = ++FQueryNo;
  TTodoThread::Start(
      this,
      [this](int aQueryNo, const TTodoAnswer& aAnswer) {
        if (aQueryNo != FQueryNo) return; // a newer query has started
        ApplyTodoAnswer(aAnswer);
      },
      queryNo);
}

void StartPage::ApplyTodoAnswer(const TTodoAnswer& aAnswer) {
  lblTodoCaption->setText(QStringLiteral("待办事项"));
  // Nothing else changes on failure, so lines from an earlier answer stay as they were.
  if (aAnswer.Result != 0) return; // the start page stays empty
  // Everything is hidden first, so to-do lines beyond the new answer's item count disappear.
  for (QLabel* line : lblUserLines) SetLineVisible(line, false);
  for (QLabel* line : lblTodoLines) SetLineVisible(line, false);
  // gKySysConfig is dereferenced without a check and must be set by now.
  const TKySysConfig& config = *gKySysConfig;
  lblUserLines[0]->setText(QStringLiteral("您上次登录时间是：%1").arg(Q(config.GetLastLoginTime())));
  lblUserLines[1]->setText(QStringLiteral("您现在登录的操作员角色为：%1%2")
                               .arg(Q(KyGetPubCodeText("19", aAnswer.PrivilegeFlag)),
                                    Q(KyGetPubCodeText("20", aAnswer.UserKind))));
  lblUserLines[2]->setText(QStringLiteral("您的证书有效期为：%1至%2")
                               .arg(Q(ChineseDateText(aAnswer.CertBeginTime)), Q(ChineseDateText(aAnswer.CertEndTime))));
  for (QLabel* line : lblUserLines) SetLineVisible(line, true);
  // Only the first kTodoLines items are shown; unused lines get their codes cleared, so OpenTodo
  // ignores them.
  for (int i = 0; i < kTodoLines; ++i) {
    if (i >= int(aAnswer.Items.size())) {
      FTodoCodes[i].clear();
      continue;
    }
    FTodoCodes[i] = aAnswer.Items[i].TradeCode;
    // The item text is escaped because the label is rich text; the href is a fixed token.
    lblTodoLines[i]->setText(QStringLiteral("<a href=\"todo\" style=\"color:#1d4f91\">%1</a>")
                                 .arg(Q(aAnswer.Items[i].Info).toHtmlEscaped()));
    SetLineVisible(lblTodoLines[i], true);
  }
}

void StartPage::OpenTodo(int aLine) {
  if (aLine < 0 || aLine >= kTodoLines || FTodoCodes[aLine].empty()) return;
  auto info = std::make_unique<TModuleInfo>();
  info->ModuleCode = FTodoCodes[aLine];
  info->ModuleKey = FTodoCodes[aLine] + std::to_string(aLine + 1);
  KyLoadModule(info.release());
}

void StartPage::LoadNotices() {
  std::unique_ptr<TKyXMLDoc> request;
  std::unique_ptr<TKyStrQuery> table;
  std::string message, detail;
  // Resetting first means that after a failed fetch, "next" reports the last notice and "prior"
  // the first, since the index is -1 and the list is empty.
  FNotices.clear();
  FNoticeIndex = -1;
  if (KyInitXMLHead(request, message) != 0) return;
  request->UpdateChildNodeText("head", "tr_code", "586092");
  // The notices fail silently: the box stays empty.
  if (KySubmitTrade(request, table, message, detail, nullptr, false, nullptr, nullptr) != 0) return;
  // A successful call without a table leaves the list empty.
  if (table)
    for (int r = 1; r <= table->RecordCount(); ++r) FNotices.push_back(table->GetFieldValue("Info", r));
  if (!FNotices.empty()) ShowNotice(0);
}

void StartPage::ShowNotice(int aIndex) {
  FNoticeIndex = aIndex;
  // aIndex must lie within FNotices; the callers check this before calling.
  reNotice->setHtml(NoticeHtml(FNotices[aIndex]));
}

void StartPage::ShowNextNotice() {
  // With 3 notices at index 2, 3 >= 3, so the last-notice message is shown instead.
  if (FNoticeIndex + 1 >= int(FNotices.size())) {
    KyMessageInformation("已经是最后一条！");
    return;
  }
  ShowNotice(FNoticeIndex + 1);
}

void StartPage::ShowPriorNotice() {
  if (FNoticeIndex <= 0) {
    KyMessageInformation("已经是第一条！");
    return;
  }
  ShowNotice(FNoticeIndex - 1);
}

} // namespace ky
