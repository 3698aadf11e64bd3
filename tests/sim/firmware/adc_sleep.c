/* Reads ADC0 on the internal reference four times as careful firmware does, asleep in ADC
 * Noise Reduction mode, which starts each conversion as the CPU halts, then sets `done` and
 * halts (asleep with interrupts off), so that the MCU stops where the readings ended. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <stdint.h>

volatile uint16_t results[4];
volatile uint8_t done;

EMPTY_INTERRUPT(ADC_vect);

int main(void) {
  ADMUX = _BV(REFS1) | _BV(REFS0);
  ADCSRA = _BV(ADEN) | _BV(ADIE) | _BV(ADPS2) | _BV(ADPS1) | _BV(ADPS0);
  set_sleep_mode(SLEEP_MODE_ADC);
  sei();
  for (uint8_t i = 0; i < 4; ++i) {
    sleep_mode();
    results[i] = ADC;
  }
  done = 1;
  cli();
  set_sleep_mode(SLEEP_MODE_PWR_DOWN);
  sleep_mode();
  for (;;) {
  }
}
