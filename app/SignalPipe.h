// CSignalPipe: turns SIGINT and SIGTERM into bytes on a pipe, so that the window's thread can
// end the program the ordinary way (as a close of the window) instead of the signal cutting it
// off in the middle of a command or a file write.
//
// The handler does the one thing that is safe inside a signal handler: it writes a byte to the
// pipe (non-blocking: when the pipe is full a request is already waiting). The window's thread
// watches GetReadFd (a QSocketNotifier) and calls Drain when it becomes readable.
//
// Threads and lifetime: one object per process, made on the main thread before any other thread
// starts, so every thread inherits the handlers' mask as it is. The handlers stay installed for
// the life of the process and the pipe is never closed: a signal may still arrive during
// shut-down, after the object is gone.

#pragma once

#include <optional>

class CSignalPipe {
 public:
  CSignalPipe(const CSignalPipe&) = delete;
  CSignalPipe& operator=(const CSignalPipe&) = delete;
  CSignalPipe(CSignalPipe&&) = default;

  // Makes the pipe and installs the handlers; nothing when the pipe or a handler cannot be had
  // (the signals then keep their default action). At most once per process.
  static std::optional<CSignalPipe> Install();

  int GetReadFd() const { return m_nReadFd; }
  // Reads every byte that is waiting; true when at least one signal had arrived.
  bool Drain() const;

 private:
  explicit CSignalPipe(int nReadFd) : m_nReadFd(nReadFd) {}

  int m_nReadFd;
};
