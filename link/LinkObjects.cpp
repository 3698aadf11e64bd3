/*
 * Opens the IDE's eight named link objects as one set and closes them again. Open either returns
 * with all eight held, or runs Close on what it got and reports the first refusal text any open
 * call gave.
 */
#include "link/LinkObjects.h"

#include "platform/KernelObjects.h"

bool CLinkObjects::Open(std::string* pRefusal) {
  if (IsOpen()) return true;
  // The first object refused is the one reported.
  std::string refusal;
  std::string reason;
  // Passes the handle through unchanged and keeps only the first non-empty reason. Clearing reason
  // after each call keeps one object's text from carrying over to the next.
  auto noted = [&](auto handle) {
    if (refusal.empty()) refusal = std::move(reason);
    reason.clear();
    return handle;
  };
  m_hInMutex = noted(CMutex::OpenNamed(kInMutexName, &reason));
  // The other seven are tried only when the inbound mutex opened; otherwise refusal holds whatever
  // the mutex open reported, possibly nothing.
  if (m_hInMutex) {
    m_hInMapping = noted(CFileMapping::Open(kInMappingName, &reason));
    m_hInCopyEvent = noted(CEvent::OpenNamed(kInCopyEventName, &reason));
    m_hInEmptyEvent = noted(CEvent::OpenNamed(kInEmptyEventName, &reason));
    m_hOutMutex = noted(CMutex::OpenNamed(kOutMutexName, &reason));
    m_hOutMapping = noted(CFileMapping::Open(kOutMappingName, &reason));
    m_hOutCopyEvent = noted(CEvent::OpenNamed(kOutCopyEventName, &reason));
    m_hOutEmptyEvent = noted(CEvent::OpenNamed(kOutEmptyEventName, &reason));
    if (AreAllOpen()) return true;
  }
  // An incomplete set would leave a thread waiting on or writing through a null object.
  Close();
  if (pRefusal != nullptr) *pRefusal = std::move(refusal);
  return false;
}

bool CLinkObjects::AreAllOpen() const {
  return m_hInMutex && m_hInMapping && m_hInCopyEvent && m_hInEmptyEvent && m_hOutMutex && m_hOutMapping &&
         m_hOutCopyEvent && m_hOutEmptyEvent;
}

void CLinkObjects::Close() {
  CloseHandle(m_hInMutex);
  CloseHandle(m_hInMapping);
  CloseHandle(m_hInCopyEvent);
  CloseHandle(m_hInEmptyEvent);
  CloseHandle(m_hOutMutex);
  CloseHandle(m_hOutMapping);
  CloseHandle(m_hOutCopyEvent);
  CloseHandle(m_hOutEmptyEvent);
}
