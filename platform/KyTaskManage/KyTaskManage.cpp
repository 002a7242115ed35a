// KyTaskManage: the task plug-in the console loads from its program
// directory (KyTaskManage.so) after login and again when the session ends,
// when the bank turns it on (system parameter 255). The console asks for two
// exports without arguments or result: "LanuchTask" (so spelt: that is the
// name the console looks up) when the session starts and "StopTask" when it
// ends.
//
// What a real plug-in does in between is the bank's affair. This one keeps a
// record: each call appends a line "<export> <process id>" to the file named
// by the environment variable KY_TASK_PLUGIN_RECORD (nothing when it is
// unset or empty), so that a test can see which calls the console made.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Record(const char* aExport) {
  const char* file = std::getenv("KY_TASK_PLUGIN_RECORD");
  if (!file || !*file) return;
  char line[64];
  const int length = std::snprintf(line, sizeof line, "%s %ld\n", aExport, static_cast<long>(::getpid()));
  if (length <= 0 || length >= static_cast<int>(sizeof line)) return;
  // One write of the whole line on an append descriptor: lines of several
  // processes never interleave.
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line, static_cast<std::size_t>(length));
  (void)written;
  ::close(fd);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void LanuchTask() { Record("LanuchTask"); }

extern "C" __attribute__((visibility("default"))) void StopTask() { Record("StopTask"); }
