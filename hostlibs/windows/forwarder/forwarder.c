/* One of the host's DLLs (RecordStore.dll, UiShell.dll, ...): its .def
 * forwards every function it exports to sreqhost.dll; it has no code of its
 * own. */
