// layersim: a discrete-event simulator of a small layered network running TCP.
#include "main.h"

int main(int argc, char **argv)
{
    return layersim::layersim_main(argc, argv);
}
