// The upgrade programs' daily update log: KyGetLogPath() + "Update" +
// yyyyMMdd + ".log", plain GB18030 text, one line per step: the local time
// "yyyy-MM-dd HH:mm:ss", two blanks, the message, "\r\n". The wizard and the
// updater append to the same file; each line is written with one append, so
// lines of two programs never interleave inside a line.
#pragma once

#include <functional>
#include <string>

namespace ky {

// Today's update log file.
std::string UpdateLogFile();

// Appends one line for aMessage (UTF-8 inside the program, GB18030 in the
// file), creating the log directory and the file when missing. A failure
// goes to the handler set below with "写本地更新日志错误！\r\n错误原因："
// followed by the reason; false then.
bool WriteUpdateLog(const std::string& aMessage);

// Who hears of a failed log write: the programs show a message box; without
// a handler the text goes to standard error. An empty function restores that.
void SetUpdateLogErrorHandler(std::function<void(const std::string&)> aHandler);

} // namespace ky
