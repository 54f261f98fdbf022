#include "run_program.h"

#include <cstdlib>

namespace qvtest {

void setEnvironment(const std::string &name, const std::string &value) {
    _putenv_s(name.c_str(), value.c_str());  // an empty value removes the variable
}

}  // namespace qvtest
