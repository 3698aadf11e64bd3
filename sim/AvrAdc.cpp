#include "sim/AvrAdc.h"

#include <algorithm>

#include "sim/AvrIoHooks.h"

extern "C" {
#include <avr_adc.h>
#include <sim_regbit.h>
}

namespace {

constexpr unsigned kMuxSettings = 64;        // avr_adc_t::muxmode
constexpr unsigned kReferenceSettings = 7;   // avr_adc_t::ref_values
constexpr std::uint32_t kSimavrInputLimit = 0xFFFF;

}  // namespace

std::unique_ptr<CAvrAdc> CAvrAdc::Attach(avr_t* avr) {
  avr_io_t* io = CAvrIoHooks::FindModule(avr, AVR_IOCTL_ADC_GETIRQ);
  if (!io) return nullptr;
  std::unique_ptr<CAvrAdc> adc(new CAvrAdc(avr, reinterpret_cast<avr_adc_t*>(io)));
  adc->Hook();
  return adc;
}

void CAvrAdc::Hook() {
  avr_irq_register_notify(m_adc->io.irq + ADC_IRQ_OUT_TRIGGER, &CAvrAdc::OnConversionStart, this);
  const AvrIoRead low = CAvrIoHooks::ReplaceRead(m_avr, m_adc->r_adcl, &CAvrAdc::OnReadLow, this);
  const AvrIoRead high = CAvrIoHooks::ReplaceRead(m_avr, m_adc->r_adch, &CAvrAdc::OnReadHigh, this);
  m_readLow = {low.call, low.param};
  m_readHigh = {high.call, high.param};
}

bool CAvrAdc::HasChannel(unsigned nChannel) const {
  return std::any_of(std::begin(m_adc->muxmode), std::end(m_adc->muxmode), [nChannel](const avr_adc_mux_t& mux) {
    return mux.kind == ADC_MUX_SINGLE && mux.src == nChannel;
  });
}

unsigned CAvrAdc::GetLastChannel() const {
  unsigned last = 0;
  for (const avr_adc_mux_t& mux : m_adc->muxmode)
    if (mux.kind == ADC_MUX_SINGLE) last = std::max<unsigned>(last, mux.src);
  return last;
}

bool CAvrAdc::SetInput(unsigned nChannel, std::uint32_t nMillivolts) {
  if (nChannel >= kChannels || !HasChannel(nChannel)) return false;
  m_millivolts[nChannel] = nMillivolts;
  // simavr keeps its own copy of ADC0-7 for what it still converts itself (differential inputs).
  if (nChannel <= ADC_IRQ_ADC7)
    avr_raise_irq(m_adc->io.irq + ADC_IRQ_ADC0 + nChannel, std::min(nMillivolts, kSimavrInputLimit));
  return true;
}

std::uint16_t CAvrAdc::Convert(std::uint32_t nMillivolts, std::uint32_t nReferenceMillivolts) {
  if (nReferenceMillivolts == 0) return nMillivolts ? kMaxCount : 0;
  const std::uint64_t count = std::uint64_t{nMillivolts} * 1024u / nReferenceMillivolts;
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMaxCount));
}

bool CAvrAdc::StartOnSleep() {
  if (!avr_regbit_get(m_avr, m_adc->aden) || avr_regbit_get(m_avr, m_adc->adsc)) return false;
  // Through simavr's own ADCSRA handler, as if the firmware had set ADSC; ADIF written back as
  // 1 would clear a flag still pending.
  std::uint8_t value = m_avr->data[m_adc->r_adcsra];
  value = static_cast<std::uint8_t>(value | (m_adc->adsc.mask << m_adc->adsc.bit));
  if (m_adc->adc.raised.reg == m_adc->r_adcsra)
    value = static_cast<std::uint8_t>(value & ~(m_adc->adc.raised.mask << m_adc->adc.raised.bit));
  CAvrIoHooks::FindWrite(m_avr, m_adc->r_adcsra)(m_avr, m_adc->r_adcsra, value);
  return true;
}

std::uint32_t CAvrAdc::GetReferenceMillivolts() const {
  const unsigned setting = avr_regbit_get_array(m_avr, m_adc->ref, 3);
  const std::uint16_t reference = setting < kReferenceSettings ? m_adc->ref_values[setting] : std::uint16_t{ADC_VREF_AREF};
  switch (reference) {
    case ADC_VREF_AREF: return m_avr->aref;
    case ADC_VREF_VCC: return m_avr->vcc;
    case ADC_VREF_AVCC: return m_avr->avcc;
    default: return reference;   // an internal reference, in millivolts
  }
}

unsigned CAvrAdc::GetMux() const { return avr_regbit_get_array(m_avr, m_adc->mux, 6) % kMuxSettings; }

std::optional<std::uint16_t> CAvrAdc::Count(unsigned nMux) const {
  const avr_adc_mux_t& mux = m_adc->muxmode[nMux % kMuxSettings];
  const std::uint32_t reference = GetReferenceMillivolts();
  switch (mux.kind) {
    case ADC_MUX_SINGLE:
      if (mux.src >= kChannels) return std::nullopt;
      return Convert(m_millivolts[mux.src], reference);
    case ADC_MUX_REF: return Convert(mux.src, reference);   // the bandgap, in millivolts
    case ADC_MUX_VCC4: return Convert(m_avr->vcc / 4, reference);
    default: return std::nullopt;
  }
}

void CAvrAdc::OnConversionStart(avr_irq_t*, std::uint32_t, void* param) {
  // The chip samples its input and takes its reference as the conversion starts.
  auto* adc = static_cast<CAvrAdc*>(param);
  adc->m_result = adc->Count(adc->GetMux());
  adc->m_bStarted = true;
}

void CAvrAdc::PutResult() {
  // read_status 0: a conversion ended and its result was not read yet; simavr would compute it
  // now, from whatever the multiplexer and the reference say now.
  if (m_adc->read_status != 0) return;
  const std::optional<std::uint16_t> count = m_bStarted ? m_result : Count(GetMux());
  if (!count) return;
  const unsigned shifted = static_cast<unsigned>(*count) << (avr_regbit_get(m_avr, m_adc->adlar) ? 6 : 0);
  m_avr->data[m_adc->r_adcl] = static_cast<std::uint8_t>(shifted);
  m_avr->data[m_adc->r_adch] = static_cast<std::uint8_t>(shifted >> 8);
  m_adc->read_status = 1;
}

std::uint8_t CAvrAdc::Chain(const ChainedRead& chained, avr_t* avr, std::uint16_t wAddress) {
  return AvrIoRead{chained.call, chained.param}(avr, wAddress);
}

std::uint8_t CAvrAdc::OnReadLow(avr_t* avr, std::uint16_t wAddress, void* param) {
  auto* adc = static_cast<CAvrAdc*>(param);
  adc->PutResult();
  return Chain(adc->m_readLow, avr, wAddress);
}

std::uint8_t CAvrAdc::OnReadHigh(avr_t* avr, std::uint16_t wAddress, void* param) {
  auto* adc = static_cast<CAvrAdc*>(param);
  adc->PutResult();
  return Chain(adc->m_readHigh, avr, wAddress);
}
