// Stand-ins for a module's exports, linked with a wrong .def file to show
// that the export check refuses it.
extern "C" int mcn_main() { return 1; }
extern "C" int qzvercn1() { return 2; }
extern "C" int extra_export() { return 3; }
