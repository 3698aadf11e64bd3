/* Sleeps in power-down and wakes on the watchdog's interrupt every 16 ms, as battery firmware
 * does; `wakes` counts the wake-ups. With RESET the watchdog is in Interrupt and System Reset
 * mode instead: its first time-out interrupts, the next one resets; `boots` counts the starts.
 * With HALT it only resets, and the firmware waits for it asleep with interrupts off. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <stdint.h>

volatile uint16_t wakes __attribute__((section(".noinit")));
volatile uint8_t boots __attribute__((section(".noinit")));

ISR(WDT_vect) { ++wakes; }

int main(void) {
  if (!(MCUSR & _BV(WDRF))) {
    wakes = 0;
    boots = 0;
  }
  MCUSR = 0;
  ++boots;
  cli();
  WDTCSR = _BV(WDCE) | _BV(WDE);
#if defined(RESET)
  WDTCSR = _BV(WDIE) | _BV(WDE);
#elif defined(HALT)
  WDTCSR = _BV(WDE);
#else
  WDTCSR = _BV(WDIE);
#endif
  set_sleep_mode(SLEEP_MODE_PWR_DOWN);
#if !defined(HALT)
  sei();
#endif
  for (;;) sleep_mode();
}
