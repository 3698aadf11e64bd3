/* Firmware for the tests of UART0, the SPI and the ADC, in several builds:
 *   TIMING   times the UART's frames and the SPI's bytes (on the ATmega328P and the ATmega8,
 *            whose UCSRC shares its address with UBRRH): before each measured stretch and
 *            after it the firmware writes the next mark (1, 2, 3, ...) to PORTC, so that the test
 *            reads the stretch in cycles between two writes of PORTC.
 *   DISPLAY  a serial display: text arriving on UART0 (9600 8N1) shows on `display` as 7-segment
 *            bytes when its line ends, right-aligned, and is confirmed with "shown TEXT"; every
 *            byte received writes the count so far to PORTC.
 *   CHATTY   says "line N" about once a millisecond at 1 MHz (N counts from 0; `lines` counts
 *            the lines once each has ended).
 *   RESET    says "boot N" (N counts the boots), then sends without end until its watchdog
 *            resets it in the middle of a frame; after three boots it stops.
 *   ADC      converts once for each setting of its table and keeps the counts in `results`,
 *            then sets `done`.
 */
#include <avr/io.h>
#include <stdint.h>
#include <util/delay.h>

#if defined(__AVR_ATmega8__)
/* The ATmega8's names; UCSRC shares its address with UBRRH and takes a write with URSEL set. */
#define UCSR0A UCSRA
#define UCSR0B UCSRB
#define UCSR0C UCSRC
#define UDR0 UDR
#define UDRE0 UDRE
#define TXC0 TXC
#define TXEN0 TXEN
#define UCSZ00 UCSZ0
#define UCSZ01 UCSZ1
#define UPM01 UPM1
#define USBS0 USBS
#define FRAME(bits) (_BV(URSEL) | (bits))
#define SET_UBRR(value) (UBRRH = (uint8_t)((value) >> 8), UBRRL = (uint8_t)(value))
#else
#define FRAME(bits) (bits)
#define SET_UBRR(value) (UBRR0 = (value))
#endif

static void put(char c) {
  while (!(UCSR0A & _BV(UDRE0))) {
  }
  UDR0 = c;
}

__attribute__((unused)) static void say(const char* text) {
  for (; *text; ++text) put(*text);
}

#if defined(TIMING)
static uint8_t mark;

static void next_mark(void) { PORTC = ++mark; }

/* Ten bytes in a frame format: the moment the last one is in UDR, and when TXC says all left. */
static void time_frames(uint8_t ucsrc) {
  UCSR0C = FRAME(ucsrc);
  next_mark();
  for (uint8_t i = 0; i < 10; ++i) put('0' + i);
  next_mark();
  while (!(UCSR0A & _BV(TXC0))) {
  }
  next_mark();
  UCSR0A = _BV(TXC0);
}

static void time_spi(uint8_t spcr, uint8_t spsr) {
  SPCR = _BV(SPE) | _BV(MSTR) | spcr;
  SPSR = spsr;
  next_mark();
  SPDR = 0xA5;
  while (!(SPSR & _BV(SPIF))) {
  }
  next_mark();
}

int main(void) {
  SET_UBRR(F_CPU / 16 / 9600 - 1);
  UCSR0B = _BV(TXEN0);
  time_frames(_BV(UCSZ01) | _BV(UCSZ00));                 /* 8N1 */
  time_frames(_BV(UPM01) | _BV(UCSZ01) | _BV(UCSZ00));    /* 8E1 */
  time_frames(_BV(USBS0) | _BV(UCSZ01) | _BV(UCSZ00));    /* 8N2 */
  time_frames(_BV(UCSZ01));                               /* 7N1 */
  DDRB = _BV(PB2) | _BV(PB3) | _BV(PB5);                  /* SS, MOSI, SCK */
  time_spi(0, 0);                                         /* fosc/4 */
  time_spi(0, _BV(SPI2X));                                /* fosc/2 */
  time_spi(_BV(SPR0), 0);                                 /* fosc/16 */
  time_spi(_BV(SPR1), 0);                                 /* fosc/64 */
  time_spi(_BV(SPR1) | _BV(SPR0), 0);                     /* fosc/128 */
  time_spi(_BV(SPR1) | _BV(SPR0), _BV(SPI2X));            /* fosc/64 */
  for (;;) {
  }
}

#elif defined(DISPLAY)
volatile uint8_t display[8];
volatile uint16_t received;

static uint8_t segments(char c) {
  static const uint8_t digits[] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  if (c >= '0' && c <= '9') return digits[c - '0'];
  if (c == '-') return 0x40;
  return 0;
}

int main(void) {
  UBRR0 = F_CPU / 16 / 9600 - 1;
  UCSR0B = _BV(RXEN0) | _BV(TXEN0);
  char line[9];
  uint8_t length = 0;
  for (;;) {
    while (!(UCSR0A & _BV(RXC0))) {
    }
    const char c = UDR0;
    PORTC = (uint8_t)++received;
    if (c == '\r') continue;
    if (c != '\n') {
      if (length < 8) line[length++] = c;
      continue;
    }
    for (uint8_t i = 0; i < 8; ++i) display[i] = i + length < 8 ? 0 : segments(line[i + length - 8]);
    line[length] = 0;
    say("shown ");
    say(line);
    put('\n');
    length = 0;
  }
}

#elif defined(CHATTY)
volatile uint16_t lines;

int main(void) {
  UBRR0 = 0; /* the fastest rate: a line's bytes leave well within the millisecond */
  UCSR0A = _BV(U2X0);
  UCSR0B = _BV(TXEN0);
  for (;;) {
    char digits[6];
    uint8_t n = 0;
    uint16_t value = lines;
    do {
      digits[n++] = '0' + value % 10;
      value /= 10;
    } while (value);
    say("line ");
    while (n) put(digits[--n]);
    put('\n');
    ++lines;
    _delay_us(200);
  }
}

#elif defined(RESET)
#include <avr/wdt.h>

/* Kept through a reset: the C start-up leaves .noinit alone. */
static uint8_t boots __attribute__((section(".noinit")));

int main(void) {
  MCUSR = 0;
  wdt_disable();
  if (boots > 3) boots = 0;   /* power-on: whatever RAM held */
  ++boots;
  UBRR0 = F_CPU / 16 / 9600 - 1;
  UCSR0B = _BV(TXEN0);
  say("boot ");
  put('0' + boots);
  put('\n');
  if (boots == 3) {
    for (;;) {
    }
  }
  wdt_enable(WDTO_15MS);
  for (;;) put('x');
}

#elif defined(ADC_TABLE)
volatile uint16_t results[8];
volatile uint8_t done;

#if defined(__AVR_ATmega2560__)
/* ADMUX, then MUX5 for ADCSRB: ADC12 and ADC8 on the internal 2.56 V, ADC15 on AVCC, ADC0 on 1.1 V. */
static const uint8_t settings[][2] = {
    {_BV(REFS1) | _BV(REFS0) | 4, _BV(MUX5)},
    {_BV(REFS1) | _BV(REFS0) | 0, _BV(MUX5)},
    {_BV(REFS0) | 7, _BV(MUX5)},
    {_BV(REFS1) | 0, 0},
};
#else
/* ADC0, ADC1 on AVCC; ADC2 on 1.1 V; ADC3 on AREF; the bandgap on AVCC; ADC0 left-adjusted. */
static const uint8_t settings[][2] = {
    {_BV(REFS0) | 0, 0}, {_BV(REFS0) | 1, 0}, {_BV(REFS1) | _BV(REFS0) | 2, 0},
    {3, 0},              {_BV(REFS0) | 14, 0}, {_BV(REFS0) | _BV(ADLAR) | 0, 0},
};
#endif

int main(void) {
  ADCSRA = _BV(ADEN) | _BV(ADPS2) | _BV(ADPS1) | _BV(ADPS0);
  for (uint8_t i = 0; i < sizeof settings / sizeof settings[0]; ++i) {
    ADMUX = settings[i][0];
    ADCSRB = settings[i][1];
    ADCSRA |= _BV(ADSC);
    while (ADCSRA & _BV(ADSC)) {
    }
    results[i] = ADC;
  }
  done = 1;
  for (;;) {
  }
}
#endif
