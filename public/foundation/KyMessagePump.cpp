/*
 * Keeps one hook under a mutex, and ProcessMessages runs a copy outside the lock, so a hook can
 * install another hook without deadlocking.
 */
#include "KyMessagePump.h"

#include <mutex>

namespace {

std::mutex gHookLock;
std::function<void()> gHook;

} // namespace

void ky::SetProcessMessagesHook(std::function<void()> aHook) {
  std::lock_guard lock(gHookLock);
  gHook = std::move(aHook);
}

void ky::ProcessMessages() {
  std::function<void()> hook;
  {
    std::lock_guard lock(gHookLock);
    hook = gHook;
  }
  if (hook) hook();
}
