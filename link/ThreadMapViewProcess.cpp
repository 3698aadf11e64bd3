#include "link/ThreadMapViewProcess.h"

#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "link/RamValueMap.h"
#include "platform/KernelObjects.h"

namespace {

constexpr std::size_t kMemoryEntrySize = 3;

// The path of a p or s payload: UTF-16LE units up to the first zero unit, or every whole unit
// when the payload holds none.
std::u16string ReadPacketPath(std::span<const std::byte> payload) {
  std::u16string path;
  for (std::size_t i = 0; i + 1 < payload.size(); i += 2) {
    const auto unit = static_cast<char16_t>(std::to_integer<unsigned>(payload[i]) |
                                            std::to_integer<unsigned>(payload[i + 1]) << 8);
    if (unit == 0) break;
    path.push_back(unit);
  }
  return path;
}

// The entries of an r payload that lie wholly inside it, first entry of an address kept.
RamValueMap ReadMemoryValues(std::span<const std::byte> payload) {
  RamValueMap values;
  if (payload.empty()) return values;
  const std::size_t nAnnounced = std::to_integer<std::size_t>(payload[0]);
  const std::size_t nPresent = (payload.size() - 1) / kMemoryEntrySize;
  const std::size_t nEntries = nAnnounced < nPresent ? nAnnounced : nPresent;
  values.reserve(nEntries);
  for (std::size_t i = 0; i < nEntries; ++i) {
    const std::span<const std::byte> entry = payload.subspan(1 + kMemoryEntrySize * i, kMemoryEntrySize);
    const auto wAddress = static_cast<std::uint16_t>(std::to_integer<unsigned>(entry[0]) |
                                                     std::to_integer<unsigned>(entry[1]) << 8);
    values.try_emplace(wAddress, std::to_integer<std::uint8_t>(entry[2]));  // never overwrites
  }
  return values;
}

}  // namespace

CThreadMapViewProcess::CThreadMapViewProcess(CMainWindowSlot& mainWnd, CBufferList& accessQueue)
    : m_hStopEvent(CEvent::CreateUnnamed(EventReset::Manual, false)), m_mainWnd(mainWnd), m_accessQueue(accessQueue) {}

CThreadMapViewProcess::~CThreadMapViewProcess() { CloseHandle(m_hStopEvent); }

void CThreadMapViewProcess::Run() {
  for (;;) {
    const DWORD woken = WaitForMultipleObjects({&m_hStopEvent, &m_queue.GetNotEmptyEvent()}, kQueueWaitMs);
    if (woken == WAIT_OBJECT_0) return;
    if (woken != WAIT_OBJECT_0 + 1) continue;
    if (const MapPacketPtr pPacket = m_queue.Pop()) ExecutePacket(*pPacket);
  }
}

void CThreadMapViewProcess::ExecutePacket(const MapPacket& packet) {
  m_mainWnd.Use([&](CMainWindowInterface& mainWnd) {
    if (!mainWnd.IsWindowAlive()) return;
    MapPacketPtr pReply;
    try {
      pReply = ExecuteCommand(mainWnd, packet);
    } catch (const std::bad_alloc&) {
      // Out of memory while reading the packet: the command is dropped like one that cannot be
      // carried out, and the link goes on with the next.
      return;
    }
    QueueReply(std::move(pReply));
  });
}

MapPacketPtr CThreadMapViewProcess::ExecuteCommand(CMainWindowInterface& mainWnd, const MapPacket& packet) {
  switch (packet.GetCommand()) {
    case MapPacket::kCommandLoadPanel:
      return LoadPanelFile(mainWnd, packet);
    case MapPacket::kCommandQuit:
      mainWnd.PostQuit();
      return AllocEmptyReply(MapPacket::kCommandQuit);
    case MapPacket::kCommandMemoryBytes:
      return ApplyMemoryValues(mainWnd, packet);
    case MapPacket::kCommandSavePanel:
      return SavePanelFile(mainWnd, packet);
    case MapPacket::kCommandWindowHandle:
      return AllocWindowHandleReply(mainWnd.GetWindowHandle());
    case MapPacket::kCommandAddressList:
      return ReportAddresses(mainWnd);
    default:
      return nullptr;
  }
}

MapPacketPtr CThreadMapViewProcess::LoadPanelFile(CMainWindowInterface& mainWnd, const MapPacket& packet) {
  m_strPacketPath = ReadPacketPath(packet.GetPayload());
  // The window gets its own copy: the next packet may change m_strPacketPath.
  const std::u16string path = m_strPacketPath;
  mainWnd.LoadPanelFile(path);
  return AllocEmptyReply(MapPacket::kCommandLoadPanel);
}

MapPacketPtr CThreadMapViewProcess::SavePanelFile(CMainWindowInterface& mainWnd, const MapPacket& packet) {
  m_strPacketPath = ReadPacketPath(packet.GetPayload());
  const std::u16string path = m_strPacketPath;
  mainWnd.SavePanelFile(path);
  return AllocEmptyReply(MapPacket::kCommandSavePanel);
}

MapPacketPtr CThreadMapViewProcess::ApplyMemoryValues(CMainWindowInterface& mainWnd, const MapPacket& packet) {
  const RamValueMap values = ReadMemoryValues(packet.GetPayload());
  mainWnd.ApplyMemoryValues(values);
  return AllocEmptyReply(MapPacket::kCommandMemoryBytes);
}

MapPacketPtr CThreadMapViewProcess::ReportAddresses(CMainWindowInterface& mainWnd) {
  std::vector<std::uint16_t> addresses;
  mainWnd.CollectAddresses(addresses);
  return AllocAddressListReply(mainWnd.IsRealTimeSample(), addresses);
}

void CThreadMapViewProcess::QueueReply(MapPacketPtr pReply) {
  // Refused (closed queue, no memory) or never made: the reply is freed as pReply goes.
  m_accessQueue.Push(pReply);
}
