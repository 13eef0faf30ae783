# camhost's man page, written from its --help at build time: the usage lines are the synopsis,
# the rest the description, set line for line as --help sets it, so that the page says what
# --help says.
#   cmake -DCAMHOST=FILE -DEMULATOR="a|b" -DVERSION=X -DOUTPUT=FILE -P help_to_man.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} "${CAMHOST}" --help
    OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CAMHOST} --help: exit status ${status}")
endif()

# roff: a backslash is \e, a line that starts with a dot or a quote is no request.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(FIND "${help}" "\n\n" usage_end)
string(SUBSTRING "${help}" 0 ${usage_end} usage)
math(EXPR description_start "${usage_end} + 2")
string(SUBSTRING "${help}" ${description_start} -1 description)
string(REGEX REPLACE "^Usage: +" "" usage "${usage}")
string(REGEX REPLACE "\n +" "\n" usage "${usage}")
# The name line: the description's first clause.
string(REGEX MATCH "^[^:]*" summary "${description}")
string(REPLACE "\n" " " summary "${summary}")

file(WRITE "${OUTPUT}" ".TH CAMHOST 1 \"\" \"camhost ${VERSION}\" \"User Commands\"
.SH NAME
camhost \\- ${summary}
.SH SYNOPSIS
.nf
${usage}
.fi
.SH DESCRIPTION
.nf
${description}.fi
")
