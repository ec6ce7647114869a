# A manual page as HTML, for systems without man: rendered by mandoc from the page itself, its
# references to the other pages made links to their HTML beside it.
# cmake -DMANDOC=... -DINPUT=doc/x.1 -DOUTPUT=x.html -P manual_html.cmake
execute_process(COMMAND ${MANDOC} -Thtml ${INPUT} OUTPUT_VARIABLE html RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandoc could not render ${INPUT}")
endif()
foreach(page sprungel sprungel-pruefen sprungel-seite sprungel-nummern)
  string(REPLACE "<b>${page}</b>(1)" "<a href=\"${page}.html\"><b>${page}</b>(1)</a>" html
                 "${html}")
endforeach()
file(WRITE ${OUTPUT} "${html}")
