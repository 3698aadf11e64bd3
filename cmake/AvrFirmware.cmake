# vitrel_add_avr_firmware(<target> MCU <mcu> FREQ <hz> SOURCES <file>... [DEFINES <D>...])
# Builds <target>.elf with avr-gcc in the current binary folder; the target's ELF_FILE property
# names it. Does nothing when avr-gcc is not installed (VITREL_AVR_GCC is then false).
find_program(VITREL_AVR_GCC avr-gcc)

function(vitrel_add_avr_firmware target)
  cmake_parse_arguments(arg "" "MCU;FREQ" "SOURCES;DEFINES" ${ARGN})
  if(NOT VITREL_AVR_GCC)
    return()
  endif()
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${target}.elf)
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(TRANSFORM arg_DEFINES PREPEND -D)
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${VITREL_AVR_GCC} -mmcu=${arg_MCU} -DF_CPU=${arg_FREQ}UL ${arg_DEFINES} -Os -g -std=gnu11 -Wall -Wextra
            -Werror -o ${elf} ${arg_SOURCES}
    DEPENDS ${arg_SOURCES}
    COMMENT "Building AVR firmware ${target}.elf"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${elf})
  set_target_properties(${target} PROPERTIES ELF_FILE ${elf})
endfunction()
