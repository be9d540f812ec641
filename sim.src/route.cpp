// The routing table. For now only its creation at start-up; the table itself
// comes with the hash table.
#include "route.h"

namespace layersim {

static bool routing_table_created;

int rt_create()
{
    if (routing_table_created)
        return 0;
    routing_table_created = true;
    return 1;
}

} // namespace layersim
