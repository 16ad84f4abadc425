# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the driver on one sheet and compares its standard output with the expected file.
# Inputs: DRIVER, SHEET, EXPECTED, ACTUAL (where a differing output is kept), ARGS (options),
# HISTORICAL (a cache of past days' rates, copied into the data folder DATA first, or empty).
# With TAMSU_UPDATE_EXPECTED set in the environment, the output becomes the expected file.
separate_arguments(options UNIX_COMMAND "${ARGS}")
if(HISTORICAL)
    file(MAKE_DIRECTORY ${DATA}/Tamsu)
    configure_file(${HISTORICAL} ${DATA}/Tamsu/historical-rates.json COPYONLY)
endif()
execute_process(COMMAND ${DRIVER} --now 2026-03-14T09:30:00Z ${options} ${SHEET}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "driver exited with ${rc}: ${err}")
endif()
if(DEFINED ENV{TAMSU_UPDATE_EXPECTED} AND NOT "$ENV{TAMSU_UPDATE_EXPECTED}" STREQUAL "")
    file(WRITE ${EXPECTED} "${out}")
    message(STATUS "wrote ${EXPECTED}")
    return()
endif()
if(NOT EXISTS ${EXPECTED})
    file(WRITE ${ACTUAL} "${out}")
    message(FATAL_ERROR "no expected output; the actual output is in ${ACTUAL}")
endif()
file(READ ${EXPECTED} want)
if(NOT out STREQUAL want)
    file(WRITE ${ACTUAL} "${out}")
    execute_process(COMMAND diff -u ${EXPECTED} ${ACTUAL} OUTPUT_VARIABLE difference)
    message(FATAL_ERROR "output differs from ${EXPECTED}:\n${difference}")
endif()
