#pragma once
// The fake display's refresh tick: a thread that, at every tick, writes the fake panel's glass
// into the watch folder exactly as the display does (latest.json every tick; tick-NNNNNN.png,
// latest.png and a glass.jsonl line when the glass changed; every file replaced by rename).
// The PNG is a valid one-pixel picture that carries the glass text in a tEXt chunk, so a test
// can tell which tick a copy came from.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <string>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "tests/ide/FakePanel.h"

namespace fake_panel {

inline std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

inline std::string BigEndian32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
  return BigEndian32(static_cast<std::uint32_t>(data.size())) + type + data + BigEndian32(Crc32(type + data));
}

// One white grey-scale pixel; the glass text rides in a tEXt chunk named "glass".
inline std::string MakePng(const std::string& glass) {
  const std::string header = BigEndian32(1) + BigEndian32(1) + std::string("\x08\x00\x00\x00\x00", 5);
  // zlib, one stored block holding the scan line (filter 0, pixel 0xFF), then its Adler-32.
  const std::string pixels = std::string("\x78\x01\x01\x02\x00\xFD\xFF\x00\xFF", 9) + BigEndian32(0x01010100u);
  return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) + PngChunk("tEXt", "glass" + std::string(1, '\0') + glass) +
         PngChunk("IDAT", pixels) + PngChunk("IEND", "");
}

inline void ReplaceFile(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  if (std::FILE* file = std::fopen(temporary.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    std::rename(temporary.c_str(), path.c_str());
  }
}

class CFakeWatchWriter {
 public:
  CFakeWatchWriter(const CFakePanel& panel, std::string folder, std::chrono::milliseconds tick)
      : m_panel(panel), m_strFolder(std::move(folder)), m_tick(tick) {
    if (!m_strFolder.empty()) m_thread = std::thread([this] { Run(); });
  }
  ~CFakeWatchWriter() {
    {
      std::lock_guard lock(m_mutex);
      m_bStop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void Run() {
    const auto start = std::chrono::steady_clock::now();
    std::string previous, png;
    for (std::uint64_t tick = 1;; ++tick) {
      {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, m_tick, [this] { return m_bStop; })) return;
      }
      const auto [glass, pictures] = m_panel.Read();
      const bool bChanged = tick == 1 || glass + pictures != previous;
      previous = glass + pictures;
      if (bChanged) {
        char name[32];
        std::snprintf(name, sizeof name, "tick-%06llu.png", static_cast<unsigned long long>(tick));
        png = name;
      }
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      const std::string line = "{\"tick\":" + std::to_string(tick) + ",\"ms\":" + std::to_string(ms.count()) +
                               ",\"changed\":" + (bChanged ? "true" : "false") + ",\"glass\":\"" + JsonEscape(glass) +
                               "\",\"png\":\"" + png + "\",\"pictures\":" + pictures + "}\n";
      if (bChanged) {
        const std::string image = MakePng(glass);
        ReplaceFile(m_strFolder + "/" + png, image);
        ReplaceFile(m_strFolder + "/latest.png", image);
        const int fd = open((m_strFolder + "/glass.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
          [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
          close(fd);
        }
      }
      ReplaceFile(m_strFolder + "/latest.json", line);
    }
  }

  const CFakePanel& m_panel;
  std::string m_strFolder;
  std::chrono::milliseconds m_tick;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_bStop = false;
  std::thread m_thread;
};

}  // namespace fake_panel
