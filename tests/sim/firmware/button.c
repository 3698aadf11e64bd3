/* A button and an LED, as a first project has them: the LED on PD7 blinks with
 * `PORTD ^= _BV(PD7)` every 2 ms; the button on PD2 goes to ground with the internal pull-up on.
 * The main loop counts the rounds it saw the button down (`down`) and up (`up`), and counts a
 * press when the button is released after at least 20 ms down (`presses`), debounced as
 * firmware does: the level must hold for 5 rounds before it counts. With EXTERNAL_PULLUP the
 * board pulls the button up with a resistor of its own, and the firmware leaves the pin bare. */
#include <avr/io.h>
#include <stdint.h>
#include <util/delay.h>

volatile uint16_t down;
volatile uint16_t up;
volatile uint8_t presses;

int main(void) {
  DDRD = _BV(PD7);
#if defined(EXTERNAL_PULLUP)
  PORTD = 0;
#else
  PORTD = _BV(PD2);   /* pull-up on the button */
#endif
  uint8_t stable = 0, pressed = 0;
  uint16_t held = 0;
  for (;;) {
    PORTD ^= _BV(PD7);
    _delay_ms(2);
    const uint8_t now = !(PIND & _BV(PD2));
    if (now) ++down;
    else ++up;
    if (now != pressed) {
      if (++stable < 5) continue;
      pressed = now;
      if (!pressed && held >= 10) ++presses;
      held = 0;
    }
    stable = 0;
    if (pressed) ++held;
  }
}
