// Text between the core and the widgets: the core's strings are UTF-8
// std::string, the widgets' QString.
#pragma once

#include <QString>

#include <string>

namespace ky {

inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string S(const QString& s) { return s.toStdString(); }

} // namespace ky
