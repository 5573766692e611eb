/*
 * Hands control to run_widget; main does nothing else.
 */
#include "startup.h"

int main() {
    kavrino::run_widget();
}
