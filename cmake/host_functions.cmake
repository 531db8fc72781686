# The host functions the module imports: the record store, the services and
# the global-memory and key calls. The module leaves each undefined for the
# host process to supply (tests/check_exports.cmake checks it), and a program
# that loads the module must export every one (the store-file fuzz target).
set(TOVSREQ_HOST_FUNCTIONS
  QueryRecords EnumerateItems GetSelectionValue OpenSpecLimitSet GetSpecLimits CloseSpecLimitSet
  OpenSecondaryLimitSet GetSecondaryLimits CloseSecondaryLimitSet BeginBusy CheckCancel CapabilityIndexA
  CapabilityIndexB TraceEnter CurrentTime GlobalAlloc GlobalReAlloc GlobalLock GlobalUnlock GlobalFree
  GetAsyncKeyState SetCursor)
