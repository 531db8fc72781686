# The HTML page's style sheet and script are files of their own,
# tools/sreq-report/page/report.css and report.js. At build time they become
# the C++ strings kHtmlStyle and kHtmlScript (html_assets.h) in a generated
# source, so that the program writes a self-contained page and the files
# stay plain CSS and JavaScript to read, lint and edit.
#   tovsreq_add_page_assets(TARGET)   compiles that source into TARGET
get_filename_component(TOVSREQ_PAGE_DIR ${CMAKE_CURRENT_LIST_DIR}/../tools/sreq-report/page ABSOLUTE)
set(TOVSREQ_EMBED_PAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_page_assets.cmake)

function(tovsreq_add_page_assets target)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_page_assets.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DSTYLE=${TOVSREQ_PAGE_DIR}/report.css
            -DSCRIPT=${TOVSREQ_PAGE_DIR}/report.js -P ${TOVSREQ_EMBED_PAGE_SCRIPT}
    DEPENDS ${TOVSREQ_PAGE_DIR}/report.css ${TOVSREQ_PAGE_DIR}/report.js ${TOVSREQ_EMBED_PAGE_SCRIPT}
    COMMENT "Embedding the page's style sheet and script"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
