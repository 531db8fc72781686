# Fails unless the module's dynamic symbol table defines exactly the four
# exports, and leaves the host functions undefined.
execute_process(COMMAND nm -D --defined-only ${MODULE} OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${defined}")
set(names "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected KRVSREQ_SREQ_COMPLIANCE KRVSREQ_SREQ_COMPLIANCE_FREEDATA KRVSREQ_SREQ_COMPLIANCE_GETDATA
  KRVSREQ_SREQ_COMPLIANCE_PRCS)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "defined dynamic symbols are [${names}], expected [${expected}]")
endif()
execute_process(COMMAND nm -D --undefined-only ${MODULE} OUTPUT_VARIABLE undefined)
foreach(host QueryRecords EnumerateItems GetSelectionValue OpenSpecLimitSet GetSpecLimits CloseSpecLimitSet
    OpenSecondaryLimitSet GetSecondaryLimits CloseSecondaryLimitSet BeginBusy CheckCancel CapabilityIndexA
    CapabilityIndexB TraceEnter CurrentTime GlobalAlloc GlobalReAlloc GlobalLock GlobalUnlock GlobalFree
    GetAsyncKeyState SetCursor)
  if(NOT undefined MATCHES "U ${host}\n")
    message(FATAL_ERROR "host function ${host} is not left undefined for the host to supply")
  endif()
endforeach()
message(STATUS "exports: ${names}")
