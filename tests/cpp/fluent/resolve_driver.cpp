#include <string>
int resolve_main(const std::string&) { return 2; }
