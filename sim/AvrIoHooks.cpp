/*
 * Reads and swaps entries in simavr's per-register I/O handler table, and searches its cycle-timer
 * and module lists. Replace* install a new handler and return the old one as an AvrIoWrite or
 * AvrIoRead, whose call operator invokes it or, when null, reads or writes avr->data directly, so
 * a hook can chain to the handler it displaced.
 */
#include "sim/AvrIoHooks.h"

// With no handler, the write lands in the data array, as for a register simavr never hooked.
void AvrIoWrite::operator()(avr_t* avr, avr_io_addr_t wAddress, std::uint8_t value) const {
  if (call) {
    call(avr, wAddress, value, param);
    return;
  }
  avr->data[wAddress] = value;
}

std::uint8_t AvrIoRead::operator()(avr_t* avr, avr_io_addr_t wAddress) const {
  return call ? call(avr, wAddress, param) : avr->data[wAddress];
}

namespace {

// The first 32 data addresses are the register file, outside the I/O table; from MAX_IOs on the
// table has no slot.
bool IsIoAddress(avr_io_addr_t wAddress) {
  return wAddress >= 32 && AVR_DATA_TO_IO(wAddress) < MAX_IOs;
}

}  // namespace

AvrIoWrite CAvrIoHooks::ReplaceWrite(avr_t* avr, avr_io_addr_t wAddress, avr_io_write_t call, void* param) {
  if (!IsIoAddress(wAddress)) return {};
  auto& entry = avr->io[AVR_DATA_TO_IO(wAddress)].w;
  // Taken before overwriting so the caller can chain to it; an address outside the table returns
  // an empty handler instead.
  const AvrIoWrite previous{entry.c, entry.param};
  entry.c = call;
  entry.param = param;
  return previous;
}

AvrIoRead CAvrIoHooks::ReplaceRead(avr_t* avr, avr_io_addr_t wAddress, avr_io_read_t call, void* param) {
  if (!IsIoAddress(wAddress)) return {};
  auto& entry = avr->io[AVR_DATA_TO_IO(wAddress)].r;
  const AvrIoRead previous{entry.c, entry.param};
  entry.c = call;
  entry.param = param;
  return previous;
}

AvrIoWrite CAvrIoHooks::FindWrite(const avr_t* avr, avr_io_addr_t wAddress) {
  if (!IsIoAddress(wAddress)) return {};
  const auto& entry = avr->io[AVR_DATA_TO_IO(wAddress)].w;
  return {entry.c, entry.param};
}

AvrTimer CAvrIoHooks::FindTimer(const avr_t* avr, const void* param, avr_cycle_timer_t except) {
  // The armed timers form a list; at most MAX_CYCLE_TIMERS of them, so a damaged list still ends.
  const avr_cycle_timer_slot_t* slot = avr->cycle_timers.timer;
  for (int n = 0; slot && n < MAX_CYCLE_TIMERS; slot = slot->next, ++n)
    if (slot->param == param && slot->timer != except) return {slot->timer, slot->when};
  return {};
}

avr_io_t* CAvrIoHooks::FindModule(const avr_t* avr, std::uint32_t irqGet) {
  // The first module on the list that matches wins.
  for (avr_io_t* io = avr->io_port; io; io = io->next)
    if (io->irq_ioctl_get == irqGet) return io;
  return nullptr;
}
