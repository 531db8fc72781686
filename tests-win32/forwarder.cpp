/* A host library of the test host: its .def forwards every function to
 * TestHost.dll; the DLL has no code of its own. */
