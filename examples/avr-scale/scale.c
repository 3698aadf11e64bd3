/* A weighing scale's firmware for the ATmega328P at 16 MHz.
 *
 * A load cell's amplifier drives ADC0 (AVCC reference): each reading is the mean of 16
 * conversions, one count is 5 g, 1000 counts (about 4.88 V) is the capacity. A button on PD2
 * tares, one on PD3 switches the unit g -> kg -> OZ; both are pulled up and read low while
 * pressed. The weight is shown on the six digits of the display buffer `display` (see below),
 * right-aligned, with a minus for a negative weight, Auto while the weight is stable near zero,
 * and six dashes for an overload. Events go out on the UART at 9600 baud, one line each.
 *
 * The display buffer, 9 bytes: bytes 0-5 digits 1-6 (segments a-g on bits 0-6), byte 6 Auto,
 * Round, minus, g, kg, OZ, Sec on bits 0-6, byte 7 the colon after digit i on bit i-1, byte 8
 * the point after digit i on bit i-1.
 */
#include <avr/io.h>
#include <stdint.h>
#include <stdlib.h>

#define GRAMS_PER_COUNT 5
#define CAPACITY_COUNTS 1000
#define SAMPLES 16
#define NEAR_ZERO_G 5
#define STABLE_READINGS 8

enum { DISPLAY_DIGITS = 6, STATUS = 6, COLONS = 7, POINTS = 8 };
enum { AUTO = 0x01, MINUS = 0x04, UNIT_G = 0x08, UNIT_KG = 0x10, UNIT_OZ = 0x20 };
enum unit { GRAMS, KILOGRAMS, OUNCES };

volatile uint8_t display[9];

static const uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
static const uint8_t kDash = 0x40;

static void uart_init(void) {
  UBRR0 = F_CPU / 16 / 9600 - 1;
  UCSR0B = _BV(TXEN0);
}

static void uart_putc(char c) {
  while (!(UCSR0A & _BV(UDRE0))) {
  }
  UDR0 = c;
}

static void uart_puts(const char* text) {
  while (*text) uart_putc(*text++);
  uart_putc('\n');
}

static void adc_init(void) {
  ADMUX = _BV(REFS0); /* AVCC, channel 0 */
  ADCSRA = _BV(ADEN) | _BV(ADPS2) | _BV(ADPS1) | _BV(ADPS0);
}

static uint16_t adc_read(void) {
  ADCSRA |= _BV(ADSC);
  while (ADCSRA & _BV(ADSC)) {
  }
  return ADC;
}

/* The mean of SAMPLES conversions, rounded. */
static uint16_t read_counts(void) {
  uint16_t sum = 0;
  for (uint8_t i = 0; i < SAMPLES; ++i) sum += adc_read();
  return (sum + SAMPLES / 2) / SAMPLES;
}

/* A button is pressed when it read low twice in a row; returns 1 once per press. */
static uint8_t pressed(uint8_t bit, uint8_t* state) {
  const uint8_t down = !(PIND & _BV(bit));
  const uint8_t was = *state;
  *state = (uint8_t)((was << 1) | down) & 0x03;
  return *state == 0x03 && was == 0x01;
}

/* Fills digits with value right-aligned, at least min_figures figures; 0 when it does not fit. */
static uint8_t show_number(uint8_t* buffer, uint32_t value, uint8_t min_figures) {
  uint8_t figures = 0;
  for (int8_t i = DISPLAY_DIGITS - 1; i >= 0; --i) {
    if (value == 0 && figures >= min_figures) break;
    buffer[i] = kSegments[value % 10];
    value /= 10;
    ++figures;
  }
  return value == 0;
}

static void render(uint8_t* buffer, int32_t grams, enum unit unit, uint8_t overload, uint8_t auto_zero) {
  for (uint8_t i = 0; i < sizeof display; ++i) buffer[i] = 0;
  if (overload) {
    for (uint8_t i = 0; i < DISPLAY_DIGITS; ++i) buffer[i] = kDash;
    return;
  }
  uint32_t magnitude = (uint32_t)labs(grams);
  uint8_t decimals = 0;
  uint8_t unit_bit = UNIT_G;
  if (unit == KILOGRAMS) {
    decimals = 3;
    unit_bit = UNIT_KG;
  } else if (unit == OUNCES) {
    /* hundredths of an ounce: grams * 100 / 28.3495 = grams * 3.5274, rounded */
    magnitude = (magnitude * 35274UL + 5000UL) / 10000UL;
    decimals = 2;
    unit_bit = UNIT_OZ;
  }
  if (!show_number(buffer, magnitude, decimals + 1)) {
    for (uint8_t i = 0; i < DISPLAY_DIGITS; ++i) buffer[i] = kDash;
    return;
  }
  buffer[STATUS] = unit_bit | (grams < 0 && magnitude ? MINUS : 0) | (auto_zero ? AUTO : 0);
  if (decimals) buffer[POINTS] = (uint8_t)(1 << (DISPLAY_DIGITS - decimals - 1));
}

static void publish(const uint8_t* buffer) {
  for (uint8_t i = 0; i < sizeof display; ++i) display[i] = buffer[i];
}

int main(void) {
  PORTD |= _BV(PD2) | _BV(PD3); /* pull-ups for the buttons */
  uart_init();
  adc_init();
  uart_puts("scale ready");

  static const char* const kUnitNames[] = {"unit g", "unit kg", "unit OZ"};
  uint16_t tare = 0;
  enum unit unit = GRAMS;
  uint8_t tare_state = 0, unit_state = 0;
  uint16_t last_counts = 0;
  uint8_t stable = 0;
  uint8_t buffer[sizeof display];

  for (;;) {
    const uint16_t counts = read_counts();
    stable = (counts + 1 >= last_counts && counts <= last_counts + 1) ? (stable < 255 ? stable + 1 : stable) : 0;
    last_counts = counts;
    if (pressed(PD2, &tare_state)) {
      tare = counts;
      uart_puts("tare");
    }
    if (pressed(PD3, &unit_state)) {
      unit = (enum unit)((unit + 1) % 3);
      uart_puts(kUnitNames[unit]);
    }
    const int32_t grams = ((int32_t)counts - (int32_t)tare) * GRAMS_PER_COUNT;
    const uint8_t overload = counts > CAPACITY_COUNTS;
    const uint8_t auto_zero = stable >= STABLE_READINGS && labs(grams) <= NEAR_ZERO_G;
    render(buffer, grams, unit, overload, auto_zero);
    publish(buffer);
  }
}
