// The machine configuration: defaults, the readers' tolerance of bad values,
// server lists, fonts and colours, merging with what is on disk, and saves
// that never leave a damaged or plain file behind.
#include "KyConfigTestSupport.h"
#include "KyEncoding.h"
#include "KyEncryption.h"
#include "KyError.h"
#include "KySysConfig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>

using namespace kytest;

namespace {

using SysConfigTest = ConfigDirTest;

// A configuration file as another program (or the Windows client) wrote it.
void WriteEncryptedConfig(const fs::path& aConfigDir, const std::string& aXml) {
  // A fresh fixture may have no config directory yet, so it is created before the encrypted file
  // is written into it.
  fs::create_directories(aConfigDir);
  // The XML is converted to GB18030 before encryption, to match the gb2312 declaration in the test
  // documents. An ASSERT inside this void helper returns only from the helper, but gtest still
  // records the failure against the calling test.
  ASSERT_TRUE(ky::EncryptBytesToFile(ky::ToGB18030(aXml), (aConfigDir / "KySysConfig.xml").string()));
}

// The fixture's config directory holds no file here, so LoadFromFile returns 0 and every getter
// falls back to its key's built-in default.
TEST_F(SysConfigTest, WithoutAFileEveryKeyHasItsDefault) {
  TKySysConfig c;
  // This is pre-filled so that the empty-string check below proves LoadFromFile clears the message
  // on success instead of leaving it alone.
  std::string error = "stale";
  ASSERT_EQ(0, c.LoadFromFile(error));
  EXPECT_EQ("", error);
  EXPECT_EQ(30010, c.GetTradePort());
  EXPECT_EQ(30020, c.GetFilePort());
  EXPECT_EQ(60, c.GetTimeout());
  EXPECT_EQ("1110000", c.GetLogFlag());
  EXPECT_EQ("00", c.GetSyncProtChar());
  EXPECT_EQ("1", c.GetChannelCode());
  EXPECT_EQ("00000000000000000000", c.GetBankCorpCode());
  EXPECT_EQ(ssBlue, c.GetSkinScheme());
  EXPECT_EQ("", c.GetPublicAddressUrl()); // no look-up of the public address
  EXPECT_EQ(3, c.GetSecuSignHashFlag());
  EXPECT_EQ(30030, c.GetSecuCertUpdatePort());
  EXPECT_EQ(180, c.GetSecuCertUpdateTimeout());
  EXPECT_EQ(1024, c.GetSecuCertKeyLen());
  EXPECT_EQ(15, c.GetSecuCertUpdateNoticeDays());
  EXPECT_EQ(7, c.GetClearLogDays());
  EXPECT_EQ(9, c.GetPaperType()); // DMPAPER_A4
  EXPECT_DOUBLE_EQ(21.0, c.GetPaperWidth());
  EXPECT_DOUBLE_EQ(29.7, c.GetPaperHeight());
  EXPECT_DOUBLE_EQ(1.0, c.GetLeftMargin());
  EXPECT_FALSE(c.GetSecuEnabled());
  EXPECT_FALSE(c.GetDirectPrint());

  // With no ServerList element, the list falls back to a single entry. It has the default name, an
  // empty host, and the default trade and file ports 30010 and 30020.
  const TServerList servers = c.GetServerList();
  ASSERT_EQ(1u, servers.size());
  EXPECT_EQ((TServerInfo{"服务器", "", 30010, 30020}), servers[0]);
  // The upgrade and certificate lists have no such fallback without settings; the upgrade one
  // needs a host and a port (see ListFallbacksAndBadPorts).
  EXPECT_TRUE(c.GetUpgradeServerList().empty());
  EXPECT_TRUE(c.GetSecuCertServerList().empty());

  // Each font element has its own defaults: the title font differs in name and size (20) from the
  // report font, and the headers add fsBold.
  EXPECT_EQ((TKyFont{"新宋体", 9, 0, "clWindowText"}), c.GetReportFont());
  EXPECT_EQ((TKyFont{"新宋体", 9, fsBold, "clWindowText"}), c.GetDetailHeaderFont());
  EXPECT_EQ((TKyFont{"隶书", 20, fsBold, "clWindowText"}), c.GetTitleHeaderFont());
  // A colour key with no element reads as no value, not as some default colour.
  EXPECT_FALSE(c.GetReportColor().has_value());
  EXPECT_FALSE(c.GetDetailDataSepRowColor().has_value());

  // Version and release date come from KyVersion.xml, which this test never writes, so both read
  // as empty.
  EXPECT_EQ("", c.GetVersion());
  EXPECT_EQ("", c.GetReleaseDate());
}

// A bad value falls back to the key's default instead of failing the load. "abc" gives Timeout 60,
// and " 31010 " still parses despite its padding. 99999999999 overflows and gives FilePort 30020.
// Empty and self-closing elements count as missing.
TEST_F(SysConfigTest, MalformedValuesGiveTheDefaults) {
  WriteEncryptedConfig(config, R"(<?xml version="1.0" encoding="gb2312"?>
<KySysConfig>
  <SysOption>
    <Timeout>abc</Timeout>
    <TradePort> 31010 </TradePort>
    <FilePort>99999999999</FilePort>
    <SyncProtChar></SyncProtChar>
    <LogFlag/>
    <NetworkCheckFlag>True</NetworkCheckFlag>
    <MustUseKeyBoard>yes</MustUseKeyBoard>
    <SkinScheme>$3</SkinScheme>
  </SysOption>
  <UpgradeOption><SecuEnabled>2</SecuEnabled></UpgradeOption>
  <SecuOption><Enabled>0</Enabled><CertUpdateEnabled>true</CertUpdateEnabled></SecuOption>
  <PrintOption><PaperWidth>x</PaperWidth><PaperHeight>30.5</PaperHeight><TopMargin>1e400</TopMargin>
    <ReportColor>clRed</ReportColor><DetailDataColor>notacolour</DetailDataColor></PrintOption>
</KySysConfig>)");
  TKySysConfig c;
  std::string error;
  ASSERT_EQ(0, c.LoadFromFile(error)) << error;
  EXPECT_EQ(60, c.GetTimeout());
  EXPECT_EQ(31010, c.GetTradePort());
  EXPECT_EQ(30020, c.GetFilePort()); // beyond 32 bits
  EXPECT_EQ("00", c.GetSyncProtChar());
  EXPECT_EQ("1110000", c.GetLogFlag());
  // "True" reads as true and "yes" as false. "$3" is read as a hex number and gives SkinScheme 3.
  // SecuEnabled "2" counts as true.
  EXPECT_TRUE(c.GetNetworkCheckFlag());
  EXPECT_FALSE(c.GetMustUseKeyBoard());
  EXPECT_EQ(3, c.GetSkinScheme());
  EXPECT_TRUE(c.GetUpgradeSecuEnabled());
  EXPECT_FALSE(c.GetSecuEnabled());
  EXPECT_TRUE(c.GetSecuCertUpdateEnabled());
  // PaperWidth "x" gives the default 21.0, and TopMargin 1e400 overflows a double and gives the
  // default 1.0, while 30.5 is kept.
  EXPECT_DOUBLE_EQ(21.0, c.GetPaperWidth());
  EXPECT_DOUBLE_EQ(30.5, c.GetPaperHeight());
  EXPECT_DOUBLE_EQ(1.0, c.GetTopMargin());
  // clRed maps to 0x0000FF because red sits in the low byte; an unknown colour name gives no value
  // rather than a default.
  EXPECT_EQ(std::optional<TColor>(0x0000FF), c.GetReportColor());
  EXPECT_FALSE(c.GetDetailDataColor().has_value());
}

// Two SetTradePort calls must leave one TradePort element holding the later value. Booleans are
// stored as "1", and reals as their short text "27.94".
TEST_F(SysConfigTest, SettersReplaceOrAppendOneElement) {
  TKySysConfig c;
  c.SetTradePort(1);
  c.SetTradePort(2);
  c.SetUpgradeHost("up.example");
  c.SetDirectPrint(true);
  c.SetPaperHeight(27.94);
  TKyXMLDoc& doc = c.Document();
  EXPECT_EQ(1, doc.GetChildNodeCount("SysOption", "TradePort"));
  EXPECT_EQ("2", doc.GetChildNodeText("SysOption", "TradePort"));
  EXPECT_EQ("up.example", doc.GetChildNodeText("UpgradeOption", "Host"));
  EXPECT_EQ("1", doc.GetChildNodeText("PrintOption", "DirectPrint"));
  EXPECT_EQ("27.94", doc.GetChildNodeText("PrintOption", "PaperHeight"));
  EXPECT_EQ(2, c.GetTradePort());
  EXPECT_TRUE(c.GetDirectPrint());
}

// Keys whose values are a fixed set of choices or a port take only those;
// a refused value leaves the document as it was.
TEST_F(SysConfigTest, KeysWithAFixedRangeRefuseOtherValues) {
  // Each case names a key by its short name. Good values must read back unchanged. Bad values must
  // throw ky::Error, with Message the exact text expected for the first bad value.
  const struct {
    const char* Key;
    std::vector<const char*> Good, Bad;
    const char* Message; // for the first bad value
  } cases[] = {
      {"SkinScheme", {"0", "5"}, {"99", "6", "-1"}, "SysOption/SkinScheme的值必须在0到5之间：99"},
      {"SecuProviderKind", {"0", "3"}, {"4", "-1"}, "SecuOption/ProviderKind的值必须在0到3之间：4"},
      {"SecuCertType", {"0", "1"}, {"2"}, "SecuOption/CertType的值必须在0到1之间：2"},
      {"SecuProxyType", {"0", "3"}, {"4"}, "SecuOption/ProxyType的值必须在0到3之间：4"},
      {"Orientation", {"0", "1"}, {"2"}, "PrintOption/Orientation的值必须在0到1之间：2"},
      {"TradePort", {"0", "65535"}, {"65536", "-1"}, "SysOption/TradePort的值必须在0到65535之间：65536"},
      {"FilePort", {"1"}, {"70000"}, "SysOption/FilePort的值必须在0到65535之间：70000"},
      {"UpgradePort", {"8080"}, {"65536"}, "UpgradeOption/Port的值必须在0到65535之间：65536"},
      {"SecuSignPort", {"1"}, {"65536"}, "SecuOption/SignPort的值必须在0到65535之间：65536"},
      {"SecuVerifySignPort", {"1"}, {"65536"}, "SecuOption/VerifySignPort的值必须在0到65535之间：65536"},
      {"SecuProxyPort", {"1080"}, {"65536"}, "SecuOption/ProxyPort的值必须在0到65535之间：65536"},
      {"SecuCertUpdatePort", {"1"}, {"65536"}, "SecuOption/CertUpdatePort的值必须在0到65535之间：65536"},
  };
  // One object serves all cases, so the snapshot taken below already contains the last good value
  // of each key.
  TKySysConfig c;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Key);
    // Lookup uses the short table name, which may differ from the Path/Key in the message; for
    // example, SecuProviderKind is SecuOption/ProviderKind.
    const ky::ConfigKey* key = ky::FindConfigKey(k.Key);
    ASSERT_NE(nullptr, key);
    for (const char* good : k.Good) {
      c.SetKeyText(*key, good);
      EXPECT_EQ(good, c.GetKeyText(*key));
    }
    const std::string before = c.Document().GetXMLText();
    for (const char* bad : k.Bad) {
      // This immediately invoked lambda turns a throw into its message and no throw into
      // "(accepted)". An accepted bad value then fails the comparisons with a readable value.
      const std::string error = [&] {
        try {
          c.SetKeyText(*key, bad);
        } catch (const ky::Error& e) {
          return std::string(e.what());
        }
        return std::string("(accepted)");
      }();
      // This is a pointer comparison. It picks out the first bad entry, because the entries within
      // each list are distinct literals.
      if (bad == k.Bad.front()) {
        EXPECT_EQ(k.Message, error);
      } else {
        EXPECT_NE(std::string::npos, error.find("之间")) << error;
      }
    }
    // Refused values must leave the document text byte for byte as it was before them.
    EXPECT_EQ(before, c.Document().GetXMLText());
  }
  // Keys without a fixed range take any number.
  c.SetKeyText(*ky::FindConfigKey("Timeout"), "100000");
  EXPECT_EQ(100000, c.GetTimeout());
}

// Setting three servers and then two must replace the list, so only two ServerInfo elements remain
// after the second call.
TEST_F(SysConfigTest, ServerListsRoundTripWithExactlyTheirElements) {
  TKySysConfig c;
  c.SetServerList({{"主机一", "10.0.0.1", 1, 2}, {"主机二", "10.0.0.2", 3, 4}, {"三", "h3", 5, 6}});
  c.SetServerList({{"主机一", "10.0.0.1", 1, 2}, {"主机二", "10.0.0.2", 3, 4}});
  c.SetUpgradeServerList({{"升级", "u1", 8000, true, "/rel"}});
  c.SetSecuCertServerList({{"证书", "c1", 9000}, {"证书二", "c2", 9001}});
  std::string error;
  ASSERT_EQ(0, c.SaveToFile(error)) << error;

  const std::string plain = ky::FromGB18030(Decrypt(config / "KySysConfig.xml"));
  // Five = two trade servers + one upgrade server + two certificate servers; all three lists use
  // the same ServerInfo element name.
  EXPECT_EQ(5, Count(plain, "<ServerInfo "));
  // Attributes are written in the fixed order Name, Host, TradePort, FilePort, and elements keep
  // the order of the list.
  const std::size_t first = plain.find(R"(<ServerInfo Name="主机一" Host="10.0.0.1" TradePort="1" FilePort="2"/>)");
  const std::size_t second = plain.find(R"(<ServerInfo Name="主机二" Host="10.0.0.2" TradePort="3" FilePort="4"/>)");
  ASSERT_NE(std::string::npos, first);
  ASSERT_NE(std::string::npos, second);
  EXPECT_LT(first, second);
  EXPECT_NE(std::string::npos,
            plain.find(R"(<ServerInfo Name="升级" Host="u1" Port="8000" SecuEnabled="1" Path="/rel"/>)"));

  // A fresh object reads the saved file, so equality shows the lists survived the disk, not just
  // the memory of c.
  TKySysConfig back;
  ASSERT_EQ(0, back.LoadFromFile(error)) << error;
  EXPECT_EQ(c.GetServerList(), back.GetServerList());
  EXPECT_EQ(c.GetUpgradeServerList(), back.GetUpgradeServerList());
  EXPECT_EQ(c.GetSecuCertServerList(), back.GetSecuCertServerList());
  // Equality alone would pass if both lists were equally wrong; this pins the count to the two
  // servers last set.
  ASSERT_EQ(2u, back.GetServerList().size());
}

TEST_F(SysConfigTest, ListFallbacksAndBadPorts) {
  TKySysConfig c;
  c.SetServerHost("h");
  c.SetTradePort(7);
  // The fallback entry takes the host and trade port from SysOption, while the file port stays at
  // its default 30020.
  EXPECT_EQ((TServerList{{"服务器", "h", 7, 30020}}), c.GetServerList());

  // The upgrade fallback needs both a host and a port.
  c.SetUpgradeHost("u");
  // A host alone is not enough, so the upgrade list stays empty.
  EXPECT_TRUE(c.GetUpgradeServerList().empty());
  c.SetUpgradePort(8);
  c.SetUpgradePath("p");
  // The fallback entry is named 升级服务器, has SecuEnabled false, and takes the host, port and path
  // from UpgradeOption.
  EXPECT_EQ((TUpgradeServerList{{"升级服务器", "u", 8, false, "p"}}), c.GetUpgradeServerList());
  c.SetUpgradeHost("");
  EXPECT_TRUE(c.GetUpgradeServerList().empty());

  // An empty list set on a configuration without one keeps the fallback.
  c.SetServerList({});
  // Still one entry, built from host "h" and port 7.
  EXPECT_EQ(1u, c.GetServerList().size());

  TKyXMLDoc& doc = c.Document();
  // Once a ServerInfo element exists, its attributes are read without defaults: the non-numeric
  // TradePort "x1" gives 0, and the missing host and file port give "" and 0.
  doc.AppendChildNode("SysOption/ServerList", "ServerInfo", "");
  doc.SetAttrNodeText("SysOption/ServerList", "ServerInfo", "TradePort", "x1");
  doc.SetAttrNodeText("SysOption/ServerList", "ServerInfo", "Name", "n");
  EXPECT_EQ((TServerList{{"n", "", 0, 0}}), c.GetServerList());
  // The list element now exists, so an empty list stays empty. An empty list element and a missing
  // one are therefore read differently.
  c.SetServerList({});
  EXPECT_TRUE(c.GetServerList().empty()); // the list exists and is empty
}

// Font attributes are read one at a time, each missing or bad one taking that element's default. A
// ReportFont holding only Style "0100" keeps 新宋体, 9 and clWindowText, and gains only fsItalic.
TEST_F(SysConfigTest, FontsReadAttributeByAttribute) {
  TKySysConfig c;
  TKyXMLDoc& doc = c.Document();
  doc.AppendChildNode("PrintOption", "ReportFont", "", 0, true);
  doc.SetAttrNodeText("PrintOption", "ReportFont", "Style", "0100");
  EXPECT_EQ((TKyFont{"新宋体", 9, fsItalic, "clWindowText"}), c.GetReportFont());

  // Empty attributes take the element's own defaults.
  doc.AppendChildNode("PrintOption", "TitleHeaderFont", "", 0, true);
  doc.SetAttrNodeText("PrintOption", "TitleHeaderFont", "Name", "");
  // The empty Name gives back 隶书 and the non-numeric Size gives back 20. The Color text
  // "$000000FF" is kept as written, not normalised to a name.
  doc.SetAttrNodeText("PrintOption", "TitleHeaderFont", "Size", "big");
  doc.SetAttrNodeText("PrintOption", "TitleHeaderFont", "Color", "$000000FF");
  EXPECT_EQ((TKyFont{"隶书", 20, fsBold, "$000000FF"}), c.GetTitleHeaderFont());

  const TKyFont font{"宋体", 11, fsBold | fsUnderline | fsStrikeOut, "clNavy"};
  c.SetDetailFooterFont(font);
  EXPECT_EQ(font, c.GetDetailFooterFont());
  // Style is a four-flag string in the order bold, italic, underline, strikeout: "0100" is italic
  // and "1011" is bold, underline and strikeout.
  EXPECT_EQ("1011", doc.GetAttrNodeText("PrintOption", "DetailFooterFont", "Style"));
  // These generic calls take the section and element names directly.
  c.SetConfigFont("Grid", "TitleFont", font);
  EXPECT_EQ(font, c.GetConfigFont("Grid", "TitleFont"));
}

// Names match without regard to case ("CLBTNFACE"), "$" takes up to eight hex digits, and plain
// decimal is accepted ("255" gives 0xFF). Empty text, unknown names, nine hex digits and non-hex
// digits give no value.
TEST(ConfigColour, TextsAsTheSystemWritesThem) {
  const struct {
    const char* Text;
    std::optional<TColor> Colour;
  } cases[] = {
      {"clWindowText", clWindowText},
      {"CLBTNFACE", clBtnFace},
      {"clInfoBk", clInfoBk},
      {"clRed", 0x0000FF},
      {"clBlue", 0xFF0000},
      {"clMoneyGreen", 0xC0DCC0},
      {"clWindow", clSystemColor | 5},
      {"clNone", 0x1FFFFFFF},
      {"$00E1FFFF", 0x00E1FFFF},
      {"$FF000018", clInfoBk},
      {"255", 0xFF},
      {"", std::nullopt},
      {"clRedd", std::nullopt},
      {"$1FFFFFFFF", std::nullopt},
      {"$GG", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Colour, ky::StringToColor(c.Text)) << c.Text;
  // ColorToString gives a name where one matches, or else "$" with eight uppercase hex digits:
  // 0x123456 gives "$00123456".
  EXPECT_EQ("clInfoBk", ky::ColorToString(clInfoBk));
  EXPECT_EQ("clRed", ky::ColorToString(0x0000FF));
  EXPECT_EQ("$00123456", ky::ColorToString(0x123456));
  // Named, unnamed and FF-top-byte values must all read back as the same TColor.
  for (TColor v : {clBtnFace, TColor{0x808080}, TColor{0x00ABCDEF}, TColor{0xFF00001E}})
    EXPECT_EQ(v, ky::StringToColor(ky::ColorToString(v)));
}

// The colour setter writes the name where one exists, and setting std::nullopt clears the key so
// the getter reports no value.
TEST_F(SysConfigTest, ColoursSetAndCleared) {
  TKySysConfig c;
  c.SetDetailHeaderColor(clBtnFace);
  c.SetDetailDataSepRowColor(TColor{0x00F0F0F0});
  EXPECT_EQ("clBtnFace", c.Document().GetChildNodeText("PrintOption", "DetailHeaderColor"));
  EXPECT_EQ(std::optional<TColor>(0x00F0F0F0), c.GetDetailDataSepRowColor());
  c.SetDetailHeaderColor(std::nullopt);
  EXPECT_FALSE(c.GetDetailHeaderColor().has_value());
}

// Save merges into what is on disk. Unknown elements, a foreign section with its attribute, and an
// element another writer added after this load all survive. Keys this object holds are still
// written only once.
TEST_F(SysConfigTest, SaveKeepsWhatElseTheFileHolds) {
  WriteEncryptedConfig(config, R"(<?xml version="1.0" encoding="gb2312"?>
<KySysConfig>
  <SysOption><TradePort>4000</TradePort><Future>未来</Future></SysOption>
  <VendorOption a="1"><Key>v</Key></VendorOption>
</KySysConfig>)");
  TKySysConfig c;
  std::string error;
  ASSERT_EQ(0, c.LoadFromFile(error)) << error;
  EXPECT_EQ(4000, c.GetTradePort());
  // Another program adds an element after this one loaded the file.
  {
    // The other writer uses the same encrypted load and save helpers, so the file stays in the
    // form SaveToFile reads back.
    TKyXMLDoc other;
    ASSERT_TRUE(ky::LoadEncryptedDocument(other, (config / "KySysConfig.xml").string()));
    other.AppendChildNode("OtherOption", "AddedLater", "x");
    ASSERT_TRUE(ky::SaveEncryptedDocument(other, (config / "KySysConfig.xml").string()));
  }
  c.SetCorpCode("C01");
  ASSERT_EQ(0, c.SaveToFile(error)) << error;

  const std::string plain = ky::FromGB18030(Decrypt(config / "KySysConfig.xml"));
  EXPECT_NE(std::string::npos, plain.find("<Future>未来</Future>"));
  EXPECT_NE(std::string::npos, plain.find(R"(<VendorOption a="1"><Key>v</Key></VendorOption>)"));
  EXPECT_NE(std::string::npos, plain.find("<AddedLater>x</AddedLater>"));
  EXPECT_NE(std::string::npos, plain.find("<CorpCode>C01</CorpCode>"));
  // One TradePort shows the merge replaced the loaded element instead of adding a second one.
  EXPECT_EQ(1, Count(plain, "<TradePort>"));
}

// Every key set to a value of its own survives a save and a load by another
// object, and the typed getters see what the generic setter wrote: no two
// keys share an element, and no key is lost on the way to the file.
TEST_F(SysConfigTest, EveryKeyRoundTripsThroughTheFile) {
  // Every key gets a value unlike its default and unlike the others, so two keys sharing an
  // element would show up as a mismatch after reload.
  TKySysConfig c;
  std::vector<std::string> values;
  int i = 0;
  for (const ky::ConfigKey& k : ky::ConfigKeys()) {
    ++i;
    std::string v;
    switch (k.Kind) {
    case ky::ConfigKind::String:
      v = "值" + std::to_string(i);
      break;
    case ky::ConfigKind::Integer: {
      // The dereference assumes every integer key has a numeric default.
      const int def = *ky::ParseInteger(k.Default);
      // Unranged keys (Min > Max) and wide ranges such as ports get 1000 + i, which differs per
      // key. Narrow ranges step to default + 1, or wrap to Min at the top: a 0..1 key with default
      // 1 gets 0.
      if (k.Min > k.Max || k.Max - k.Min > 1000) v = std::to_string(1000 + i);
      else v = std::to_string(def < k.Max ? def + 1 : k.Min);
      break;
    }
    case ky::ConfigKind::Boolean:
      v = "1"; // every default is "0"
      break;
    case ky::ConfigKind::Real:
      // i + 0.25 is exact in binary, so the text written and the text read back match exactly.
      v = ky::RealToString(i + 0.25);
      break;
    case ky::ConfigKind::Font:
      // Fonts use the text form name,size,style,colour. Sizes run from 8 to 27 through i % 20, and
      // style 1010 is bold and underline.
      v = "字体" + std::to_string(i) + "," + std::to_string(8 + i % 20) + ",1010,clNavy";
      break;
    case ky::ConfigKind::Colour:
      // The expected text is whatever ColorToString produces, so it matches whether or not the
      // colour has a name.
      v = ky::ColorToString(TColor(0x100000 + i));
      break;
    }
    c.SetKeyText(k, v);
    values.push_back(v);
  }
  std::string error;
  ASSERT_EQ(0, c.SaveToFile(error)) << error;

  TKySysConfig back;
  ASSERT_EQ(0, back.LoadFromFile(error)) << error;
  i = 0;
  // Both loops walk ConfigKeys() in the same order, so values[i] belongs to the key being checked.
  for (const ky::ConfigKey& k : ky::ConfigKeys()) EXPECT_EQ(values[i++], back.GetKeyText(k)) << k.Path << "/" << k.Key;
  // A key's index is found by pointer subtraction, which relies on FindConfigKey returning a
  // pointer into the same ConfigKeys() array.
  auto value = [&](const char* aName) { return values[ky::FindConfigKey(aName) - ky::ConfigKeys().data()]; };
  EXPECT_EQ(value("TradePort"), std::to_string(back.GetTradePort()));
  EXPECT_EQ(value("UpgradePort"), std::to_string(back.GetUpgradePort()));
  EXPECT_EQ(value("SecuCertUpdatePort"), std::to_string(back.GetSecuCertUpdatePort()));
  EXPECT_EQ(value("SkinScheme"), std::to_string(back.GetSkinScheme()));
  EXPECT_EQ(value("UpgradeHost"), back.GetUpgradeHost());
  EXPECT_EQ(value("PublicAddressUrl"), back.GetPublicAddressUrl());
  EXPECT_EQ(value("SecuProxyPassword"), back.GetSecuProxyPassword());
  EXPECT_EQ(value("RegBankEnName"), back.GetRegBankEnName());
  EXPECT_EQ(value("PaperHeight"), ky::RealToString(back.GetPaperHeight()));
  // Both booleans were set to "1" by the loop.
  EXPECT_TRUE(back.GetNetworkCheckFlag() && back.GetSecuNetworkCheckFlag());
  // The expected font name is the part of the font text before the first comma.
  EXPECT_EQ(value("DetailFooterFont").substr(0, value("DetailFooterFont").find(',')), back.GetDetailFooterFont().Name);
  EXPECT_EQ(value("DetailDataSepRowColor"), ky::ColorToString(*back.GetDetailDataSepRowColor()));
}

// A save with default settings plus one password must decrypt to the fixed reference text.
TEST_F(SysConfigTest, SavedFileIsTheFixedPlaintextUnderTheFileCipher) {
  TKySysConfig c;
  c.SetSecuProxyPassword("代理密码");
  std::string error;
  ASSERT_EQ(0, c.SaveToFile(error)) << error;
  const fs::path file = config / "KySysConfig.xml";
  const std::string expected = ReadFile(fs::path(KY_TEST_DATA) / "sysconfig" / "saved_defaults.xml");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, Decrypt(file));
  // The file is eight bytes longer than its plaintext, matching the eight-byte prefix that
  // UnreadableFilesAreReported fakes.
  EXPECT_EQ(expected.size() + 8, fs::file_size(file));

  // The support tool opens it the same way.
  const fs::path out = dir / "out.xml";
  // The paths are single-quoted for the shell that std::system starts.
  const std::string cmd = std::string(KY_KYCTL) + " decrypt-file '" + file.string() + "' '" + out.string() + "'";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  EXPECT_EQ(expected, ReadFile(out));
  fs::remove(out);
  // No file holds the GB18030 bytes of the password, so it appears on disk only in encrypted form.
  EXPECT_TRUE(FilesHolding(ky::ToGB18030("代理密码")).empty());
}

TEST_F(SysConfigTest, AnOldPlainCopyIsRemovedBySave) {
  fs::create_directories(config);
  // A plaintext copy beside the real file, holding a password, must be gone after the next save.
  WriteFile(config / "KySysConfig.xml.NotEncrypt", "<KySysConfig><SecuOption><ProxyPassword>old</ProxyPassword>");
  TKySysConfig c;
  std::string error;
  ASSERT_EQ(0, c.LoadFromFile(error));
  ASSERT_EQ(0, c.SaveToFile(error)) << error;
  EXPECT_FALSE(fs::exists(config / "KySysConfig.xml.NotEncrypt"));
  // After the save, no file holds the plain root tag at all.
  EXPECT_TRUE(FilesHolding("<KySysConfig").empty());
}

// A save runs in a child process under a 512-byte file size limit: once killed by SIGXFSZ, once
// with the write failing. Either way, the old file must remain byte for byte.
TEST_F(SysConfigTest, ACrashOrFailureInTheMiddleOfASaveLeavesTheOldFile) {
  TKySysConfig c;
  c.SetSecuProxyPassword("secret-1");
  std::string error;
  ASSERT_EQ(0, c.SaveToFile(error)) << error;
  const fs::path file = config / "KySysConfig.xml";
  const std::string before = ReadFile(file);
  // Over 1000 bytes makes sure any full rewrite of the file must cross the 512-byte limit.
  ASSERT_GT(before.size(), 1000u);

  for (bool die : {true, false}) {
    SCOPED_TRACE(die ? "killed" : "write fails");
    // The child's return codes 10 to 13 tell which step went wrong; 0 means the save failed as
    // expected and the object survived.
    const int status = RunWithFileSizeLimit(512, die, [&] {
      TKySysConfig child;
      std::string e;
      if (child.LoadFromFile(e) != 0) return 10;
      child.SetSecuProxyPassword("secret-2");
      // A 600-character field makes the new content larger than the old one as well.
      child.SetRegProductName(std::string(600, 'x'));
      const int rc = child.SaveToFile(e);
      if (rc == 0) return 11;
      // A failed write must be reported with this exact encryption error text.
      if (e != "系统配置文件加密出错！") return 12;
      // The object stays usable once the disk has room again.
      rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &unlimited);
      // After the limit is lifted in the child, the object must still hold the 600-character value
      // set before the failed save.
      return child.GetRegProductName().size() == 600 ? 0 : 13;
    });
    if (die) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(SIGXFSZ, WTERMSIG(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(0, WEXITSTATUS(status));
    }
    // Neither run may change the file, leave the new password in plaintext, or leave a plain copy
    // of the document anywhere.
    EXPECT_EQ(before, ReadFile(file));
    EXPECT_TRUE(FilesHolding("secret-").empty());
    EXPECT_TRUE(FilesHolding("<KySysConfig").empty());
  }
  // A killed save may leave its temporary file; it holds ciphertext only and
  // the next save still works.
  TKySysConfig again;
  ASSERT_EQ(0, again.LoadFromFile(error)) << error;
  // The file still holds the first save.
  EXPECT_EQ("secret-1", again.GetSecuProxyPassword());
  ASSERT_EQ(0, again.SaveToFile(error)) << error;
}

TEST_F(SysConfigTest, UnreadableFilesAreReported) {
  fs::create_directories(config);
  const fs::path file = config / "KySysConfig.xml";
  // Five bytes are too short to decrypt, so load reports the decryption error.
  WriteFile(file, "short"); // not even a salt
  TKySysConfig c;
  std::string error;
  EXPECT_EQ(-1, c.LoadFromFile(error));
  EXPECT_EQ("系统配置文件解密出错！", error);
  // Save refuses with the same message and leaves the unreadable file as it was, because it reads
  // that file to merge into it.
  EXPECT_EQ(-1, c.SaveToFile(error));
  EXPECT_EQ("系统配置文件解密出错！", error);
  EXPECT_EQ("short", ReadFile(file));

  // Decrypts, but to something that is not a document (a foreign key).
  WriteFile(file, std::string(8, 'S') + "not xml at all, just bytes");
  EXPECT_EQ(-1, c.LoadFromFile(error));
  EXPECT_EQ(0u, error.rfind("加载系统配置信息出错, 详细信息: ", 0)) << error;
  // Still usable: defaults, and setters work.
  EXPECT_EQ(30010, c.GetTradePort());
  c.SetTradePort(5);
  EXPECT_EQ(5, c.GetTradePort());
  EXPECT_EQ(-1, c.SaveToFile(error));
  EXPECT_EQ(0u, error.rfind("保存系统配置信息出错, 详细信息: ", 0)) << error;
}

TEST_F(SysConfigTest, VersionComesFromTheEncryptedManifest) {
  fs::create_directories(config);
  // The manifest is encrypted the same way as the configuration file.
  ASSERT_TRUE(ky::EncryptBytesToFile(ky::ToGB18030("<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n"
                                                   "<KyVersion><MainVersion>2.1.0</MainVersion>"
                                                   "<ReleaseDate>2024-05-06 10:11:12</ReleaseDate>"
                                                   "<FileInfo FileName=\"Vela\" FilePath=\"\\\"/></KyVersion>"),
                                     (config / "KyVersion.xml").string()));
  // No LoadFromFile call is made; the getters read KyVersion.xml themselves.
  TKySysConfig c;
  EXPECT_EQ("2.1.0", c.GetVersion());
  EXPECT_EQ("2024-05-06 10:11:12", c.GetReleaseDate());
  WriteFile(config / "KyVersion.xml", "<KyVersion><MainVersion>plain</MainVersion></KyVersion>");
  // Overwriting the file changes what the same object reports, so the manifest is read again on
  // each call.
  EXPECT_EQ("", c.GetVersion()); // a plain file decrypts to garbage
}

// The accounting date defaults to today's local date as YYYYMMDD.
TEST_F(SysConfigTest, LoggedInUserDetails) {
  TKySysConfig c;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char today[16];
  std::strftime(today, sizeof today, "%Y%m%d", &tm);
  EXPECT_EQ(today, c.GetAccDateText());
  // SetAccDate checks for a real calendar date: 20240229 is a leap day and is accepted, 20230229
  // is rejected, as are wrong lengths and wrong characters. A rejected date leaves the previous
  // one in place.
  EXPECT_TRUE(c.SetAccDate("20240229"));
  EXPECT_EQ("20240229", c.GetAccDateText());
  EXPECT_EQ(std::chrono::year{2024} / 2 / 29, c.GetAccDate());
  for (const char* bad : {"20230229", "2024022", "2024-02-2", "abcdefgh", ""}) {
    EXPECT_FALSE(c.SetAccDate(std::string(bad))) << bad;
    EXPECT_EQ("20240229", c.GetAccDateText());
  }
  c.SetOrganGrade("3");
  EXPECT_EQ(3, c.GetOrganGrade());
  // A non-numeric organ grade reads as 0.
  c.SetOrganGrade("x");
  EXPECT_EQ(0, c.GetOrganGrade());
  // Never written to the file.
  c.SetUserName("张三");
  c.SetUserPassword("cipher-text");
  std::string error;
  ASSERT_EQ(0, c.SaveToFile(error)) << error;
  const std::string plain = ky::FromGB18030(Decrypt(config / "KySysConfig.xml"));
  EXPECT_EQ(std::string::npos, plain.find("张三"));
  EXPECT_EQ(std::string::npos, plain.find("cipher-text"));
}

TEST_F(SysConfigTest, KyctlShowsAndSetsKeysOfAnInstallation) {
  const std::string kyctl = KY_KYCTL;
  // Optional input is piped into kyctl through printf, stderr is merged into the captured output,
  // and a signal death returns -1 instead of an exit code.
  auto run = [&](const std::string& args, std::string* out = nullptr, const std::string& input = "") {
    // The input is placed inside single quotes in the shell command.
    const std::string feed = input.empty() ? "" : "printf '%s\\n' '" + input + "' | ";
    const std::string cmd = feed + kyctl + " " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int status = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  // With "-" the value is read from standard input, which printf feeds here.
  ASSERT_EQ(0, run("config set SecuOption/ProxyPassword -", nullptr, "pw-123"));
  ASSERT_EQ(0, run("config set UpgradePort 8080"));
  ASSERT_EQ(0, run("config set DetailHeaderColor clInfoBk"));
  // A non-numeric value exits with 1, and the message names the full SysOption/Timeout path.
  EXPECT_EQ(1, run("config set Timeout abc", &out));
  EXPECT_NE(std::string::npos, out.find("SysOption/Timeout")) << out;
  EXPECT_EQ(1, run("config set NoSuchKey 1"));
  // Out of range: said so, and the file is not touched.
  const std::string saved = ReadFile(config / "KySysConfig.xml");
  // A value out of range exits with 1, prints exactly the library's range message, and leaves the
  // file untouched.
  EXPECT_EQ(1, run("config set SkinScheme 99", &out));
  EXPECT_EQ("SysOption/SkinScheme的值必须在0到5之间：99\n", out);
  EXPECT_EQ(saved, ReadFile(config / "KySysConfig.xml"));
  ASSERT_EQ(0, run("config set SkinScheme 5"));

  // show prints Path/Key = value lines, masks the password as ******, and lists server entries by
  // index.
  ASSERT_EQ(0, run("config show", &out));
  EXPECT_NE(std::string::npos, out.find("SysOption/TradePort = 30010\n")) << out;
  EXPECT_NE(std::string::npos, out.find("UpgradeOption/Port = 8080\n")) << out;
  EXPECT_NE(std::string::npos, out.find("PrintOption/DetailHeaderColor = clInfoBk\n")) << out;
  EXPECT_NE(std::string::npos, out.find("SecuOption/ProxyPassword = ******\n")) << out;
  EXPECT_NE(std::string::npos, out.find("SysOption/ServerList/ServerInfo[0] = Name=服务器")) << out;
  EXPECT_EQ(std::string::npos, out.find("pw-123"));
  // With --show-secrets the password is shown, and keys are found by short name or by path in any
  // letter case.
  ASSERT_EQ(0, run("config show SecuProxyPassword --show-secrets", &out));
  EXPECT_EQ("SecuOption/ProxyPassword = pw-123\n", out);
  ASSERT_EQ(0, run("config show upgradeoption/port", &out));
  EXPECT_EQ("UpgradeOption/Port = 8080\n", out);

  // Reading the file through the library confirms what kyctl wrote, while no file holds the
  // password in plaintext.
  TKySysConfig c;
  std::string error;
  ASSERT_EQ(0, c.LoadFromFile(error)) << error;
  EXPECT_EQ("pw-123", c.GetSecuProxyPassword());
  EXPECT_EQ(std::optional<TColor>(clInfoBk), c.GetDetailHeaderColor());
  EXPECT_TRUE(FilesHolding("pw-123").empty());
}

} // namespace
