// The command areas of a simulated terminal, one line each. A request goes
// to the first area that knows its command; state file keys are listed in
// this order by quorvel_sim --help.

#include "SimTerminal.h"  // with the headers of the areas below
#include "areas/DepartmentArea.h"
#include "areas/GprsArea.h"
#include "areas/MessageBellArea.h"
#include "areas/NetArea.h"
#include "areas/RemoteEnrolArea.h"
#include "areas/StatusArea.h"
#include "areas/TemplateArea.h"
#include "areas/UserArea.h"

namespace sim {

void Terminal::addAreas()
{
    add<InfoArea>();
    add<ControlArea>();
    add<RecordArea>();
    add<CountArea>();
    add<PictureArea>();
    add<LogArea>();
    add<StaffStore>();
    add<UserArea>();
    add<TemplateArea>();
    add<MessageBellArea>();
    add<ParameterArea>();
    add<StatusArea>();
    add<NetArea>();
    add<GprsArea>();
    add<DepartmentArea>();
    add<RemoteEnrolArea>();
}

}  // namespace sim
