/*
 * findProcess lists the table once and moves out the first entry whose name matches, ignoring
 * ASCII case.
 */
#include "common/process.h"

#include "common/fields.h"

namespace ravizo {

std::optional<ProcessEntry> findProcess(const ProcessTable& table, std::string_view name) {
    for (ProcessEntry& e : table.list())
        if (equalsIgnoreCase(e.name, name)) return std::move(e);
    return std::nullopt;
}

}  // namespace ravizo
