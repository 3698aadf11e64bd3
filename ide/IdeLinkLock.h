// CIdeLinkLock: proof that a live IDE owns the link names of one VITREL_LINK_NAMESPACE.
//
// The eight link objects outlive an IDE that is killed (SIGKILL runs no clean-up), and the next
// IDE in the same namespace would then fail to create them. The lock tells a leftover from a
// live link: the IDE holds an exclusive flock on a ninth shared-memory object,
// "VitrelIdeLock", for as long as its link exists. Whoever takes the lock may therefore remove
// objects it finds under the eight names: their IDE is gone. The display never sees the lock;
// the link between IDE and display is unchanged by it.
//
// Ownership and threads: move-only, one owner. The destructor removes the lock's name and then
// releases the lock, so a waiting IDE never takes a lock on a name that is already gone
// (Acquire checks that the object it locked is still the one under the name).

#pragma once

#include <optional>
#include <string>
#include <utility>

class CIdeLinkLock {
 public:
  static constexpr const char* kName = "VitrelIdeLock";

  CIdeLinkLock(CIdeLinkLock&& other) noexcept;
  CIdeLinkLock& operator=(CIdeLinkLock&&) = delete;
  CIdeLinkLock(const CIdeLinkLock&) = delete;
  CIdeLinkLock& operator=(const CIdeLinkLock&) = delete;
  ~CIdeLinkLock();

  // Takes the lock of the current namespace without waiting; nothing with error set when a
  // live IDE holds it or the object cannot be made.
  static std::optional<CIdeLinkLock> Acquire(std::string& error);

 private:
  CIdeLinkLock(int fd, std::string strName) : m_nFd(fd), m_strName(std::move(strName)) {}

  int m_nFd = -1;
  // The full name it was taken under: removed under it, whatever the namespace variable says by
  // then.
  std::string m_strName;
};
