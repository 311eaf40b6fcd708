// tallyra_cli_manual SOURCE OUTPUT: the manual page's scdoc source with the parts that the
// command line's own tables hold filled in, so that help and manual never disagree.

#include "cli/command_table.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: tallyra_cli_manual SOURCE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string source(std::istreambuf_iterator<char>(in), {});
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << tallyra::cli::ManualPage(source);
    out.close();
    if (!in || !out) {
        std::cerr << "tallyra_cli_manual: cannot read " << argv[1] << " or write " << argv[2]
                  << "\n";
        return 1;
    }
    return 0;
}
