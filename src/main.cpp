/*
 * Entry point: hands the whole process to `run`, which never returns.
 */
#include "src/lib.h"

int main() {
    vellora::run();
}
