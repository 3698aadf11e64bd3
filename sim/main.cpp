// vitrel-avr: AVR firmware in simavr as the IDE of a Vitrel display (see --help).

#include "sim/AvrProgram.h"

int main(int argc, char** argv) { return CAvrProgram::Run(argc, argv); }
