// Shared test fixtures.
#include "support.h"

#include "file.h"
#include "log.h"
#include "q.h"
#include "run.h"
#include "sim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace layersim::testing_support {

void start_simulator()
{
    start_headless_once();
    M.doX = 0;
    ev_reset();
    // Clears the record of diagnostics already printed, so a message reported only once per run
    // appears again in each test that captures it.
    dbg_forget_reported();
    dbg_set_level(2);
}

static caddr_t recorder_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu,
                               caddr_t arg)
{
    auto *r = static_cast<Recorder *>(cn);
    r->events.push_back(type);
    if (type == EV_OPEN)
        std::free(arg);  // the open text passes to the receiver, as a TCP takes it
    if (type == EV_RECEIVE && pdu) {
        // The PDU is copied before it goes back to the pool, so the arrival keeps its contents
        // after the pool reuses the buffer.
        r->got.push_back({event_standard_time, src, *pdu});
        pdu_free(pdu);
    }
    // A non-null result accepts the neighbor; the TCP returns nullptr when it refuses one.
    if (type == EV_NEIGHBOR)
        return reinterpret_cast<caddr_t>(cn);
    if (type == EV_UNNEIGHBOR)
        return as_result(remove_neighbor(cn, reinterpret_cast<Component *>(src)));
    return nullptr;
}

Recorder *make_recorder(const char *name, short cls)
{
    auto *r = new Recorder{};
    std::snprintf(r->co_name, sizeof r->co_name, "%s", name);
    // Class and type are both set to cls, so neighbor checks made by class accept the recorder
    // where a real layer of that class would sit.
    r->co_class = r->co_type = cls;
    r->co_action = recorder_action;
    r->co_neighbors = l_create();
    r->co_params = q_create();
    return r;
}

void destroy_recorder(Recorder *r)
{
    lq_delete(r->co_neighbors);
    lq_delete(r->co_params);
    delete r;
}

void join(Component *a, Component *b)
{
    add_neighbor(a, b, 0, 0);
    add_neighbor(b, a, 0, 0);
}

PDU_TYPE *make_segment(int snode, int dnode, int seq, int ack, int len, int color)
{
    PDU_TYPE *p = pdu_alloc();
    std::memset(p, 0, sizeof *p);
    p->type = TRANSPORT_PDU;
    p->color = color;
    TCP_HEADER_TYPE &h = p->u.t_pdu.tcp_hdr;
    h.snode = snode;
    h.dnode = dnode;
    h.pk_seq = seq;
    h.pk_ack = ack;
    h.pk_len = len;
    h.pk_win = 65535;
    p->u.t_pdu.a_pdu.len = len;
    std::snprintf(p->u.t_pdu.a_pdu.data, sizeof p->u.t_pdu.a_pdu.data, "payload %d", seq);
    return p;
}

const char *const lower_layers_world = R"(component dlc1 DLC_LAYER_TYPE 10 10
component phy1 PHYSICAL_LAYER_TYPE 10 20
component link1 LINK_TYPE 20 20
component phy2 PHYSICAL_LAYER_TYPE 30 20
component dlc2 DLC_LAYER_TYPE 30 10
neighbor dlc1 phy1
neighbor phy1 link1
neighbor link1 phy2
neighbor phy2 dlc2
route phy1 link1 phy2
route phy2 link1 phy1
)";

Loaded load_world(const std::string &text)
{
    // The process id in the name keeps test processes that run at once from writing the same file.
    std::string path = testing::TempDir() + "world." + std::to_string(getpid()) + ".world";
    std::ofstream(path) << text;
    testing::internal::CaptureStdout();
    list *comps = read_world(path.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    // The file is gone by the time the caller looks; path is kept only to match the reader's
    // messages, which name it.
    std::remove(path.c_str());
    return {comps, out, path};
}

Component *named(const list *comps, const char *name)
{
    // The list's elements are the components themselves; the first one whose name matches is
    // returned, and nullptr when none does.
    for (Component *c : chain<Component>(comps->l_head))
        if (std::strcmp(c->co_name, name) == 0)
            return c;
    return nullptr;
}

void free_world(list *comps)
{
    free_network(comps);
}

void run_to_end()
{
    // Events fired here may queue more, so the loop runs until a batch finds the queue empty.
    while (ev_fire_all_first())
        ;
}

} // namespace layersim::testing_support
