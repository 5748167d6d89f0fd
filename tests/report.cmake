# The reports for people (--report, --summary, --wavedrom) as their
# readers see them: the page in headless Chromium against the value change
# dump of the same runs (and the explorer's against a replay of its
# counterexample), the summary through cmark-gfm. Without Chromium or
# cmark-gfm the build goes on and one test fails, saying what is missing.
find_program(BASIC_CHROMIUM NAMES chromium chromium-browser)
find_program(BASIC_CMARK_GFM cmark-gfm)
find_program(BASIC_PYTHON3 python3)
if(BASIC_CHROMIUM AND BASIC_CMARK_GFM AND BASIC_PYTHON3)
  add_test(NAME report.page
    COMMAND ${BASIC_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/report_page.py $<TARGET_FILE:basic> ${BASIC_CHROMIUM}
            ${BASIC_CMARK_GFM} ${CMAKE_CURRENT_LIST_DIR}/report)
  set_tests_properties(report.page PROPERTIES TIMEOUT 300)
  # The mutation campaign's page: its survivors at their lines.
  add_test(NAME report.mutation_page
    COMMAND ${BASIC_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/mutation_page.py $<TARGET_FILE:basic> ${BASIC_CHROMIUM}
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(report.mutation_page PROPERTIES TIMEOUT 300)
  add_test(NAME report.explore
    COMMAND ${BASIC_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/report_explore.py $<TARGET_FILE:basic> ${BASIC_CHROMIUM}
            ${BASIC_CMARK_GFM} ${CMAKE_SOURCE_DIR}/examples/explore)
  set_tests_properties(report.explore PROPERTIES TIMEOUT 300)
  # The diagrams' lanes, spans and labels, the failed tests first, and the
  # summary's escapes of names and texts that read as Markdown or HTML.
  add_test(NAME report.drawing
    COMMAND ${BASIC_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/report_drawing.py $<TARGET_FILE:basic> ${BASIC_CHROMIUM}
            ${BASIC_CMARK_GFM} ${CMAKE_CURRENT_LIST_DIR}/report_drawing)
  set_tests_properties(report.drawing PROPERTIES TIMEOUT 300)
else()
  add_test(NAME report.needs_chromium
    COMMAND sh -c "echo 'the report tests need chromium, cmark-gfm and python3 (scripts/deps installs them)'; exit 1")
endif()
