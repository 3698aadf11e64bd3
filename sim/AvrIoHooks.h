// CAvrIoHooks: ways into simavr's I/O modules from outside, where its 1.6 models are wrong and
// we put the datasheet right without changing simavr.
//
// An I/O register's read or write goes to one handler in simavr's I/O table. simavr chains a
// second write handler after its own, and aborts on a second read handler; to act before its
// handler, after it, or in its place, we take the table entry and keep what was there, to call
// it ourselves (Replace*). The handlers' parameters are simavr's own (the module's struct).
//
// FindTimer finds the cycle timer a module armed for itself (its param is the module's struct),
// so that we can move it to the datasheet's time with simavr's own callback.

#pragma once

#include <cstdint>

extern "C" {
#include <sim_avr.h>
}

struct AvrIoWrite {
  avr_io_write_t call = nullptr;
  void* param = nullptr;
  void operator()(avr_t* avr, avr_io_addr_t wAddress, std::uint8_t value) const;
};

struct AvrIoRead {
  avr_io_read_t call = nullptr;
  void* param = nullptr;
  std::uint8_t operator()(avr_t* avr, avr_io_addr_t wAddress) const;
};

struct AvrTimer {
  avr_cycle_timer_t call = nullptr;
  avr_cycle_count_t nWhen = 0;
};

class CAvrIoHooks {
 public:
  // Installs ours for the register at data-space address wAddress and returns what was there
  // (nothing to call when nobody handled it: then the plain register is read or written).
  static AvrIoWrite ReplaceWrite(avr_t* avr, avr_io_addr_t wAddress, avr_io_write_t call, void* param);
  static AvrIoRead ReplaceRead(avr_t* avr, avr_io_addr_t wAddress, avr_io_read_t call, void* param);
  // The write handler now installed for the register: a write through it is the firmware's.
  static AvrIoWrite FindWrite(const avr_t* avr, avr_io_addr_t wAddress);
  // The armed cycle timer whose param is param, other than except; a null call when none is.
  static AvrTimer FindTimer(const avr_t* avr, const void* param, avr_cycle_timer_t except = nullptr);
  // The I/O module whose IRQs answer to irqGet (AVR_IOCTL_UART_GETIRQ('0'), say); null when the
  // MCU has none.
  static avr_io_t* FindModule(const avr_t* avr, std::uint32_t irqGet);
};
