#include "CliApp.h"

int main(int argc, char** argv) {
    return CliMain(argc, argv);
}
