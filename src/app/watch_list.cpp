#include "app/watch_list.h"

#include "app/list_view.h"
#include "store/files.h"
#include "store/watch_list_file.h"

#include <optional>

namespace tallyra {

bool SaveWatchList(const ListView &list, const Text &fileName)
{
    return WriteFileAtomically(fileName, FormatWatchList(list.allRows()));
}

void LoadWatchList(ListView &list, const Text &fileName)
{
    const std::optional<Bytes> bytes = ReadWholeFile(fileName);
    if (!bytes)
        return;
    list.appendRows(ParseWatchList(*bytes));
}

} // namespace tallyra
