// The run driven by the Tcl timer, one instant per tick at the normal
// speed, and the script commands that control it: run, step, pause,
// resume, the stop time, the delay, the speed and the rate switch.
//
//   tolm_run -> sim_reset, sim_start, arm_tick -> nothing2do -> ev_fire_all_first,
//   update_time, arm_tick ... until the queue is empty, the stop time is
//   reached, or the run is paused or single-stepped.
#include "tolm_internal.h"

#include "application_layer.h"
#include "clock.h"
#include "event.h"
#include "list.h"
#include "pdu.h"
#include "run.h"
#include "sim.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace layersim {

// The delay a new front end starts with: slow enough to watch the packets.
constexpr int default_delay_ms = 20;
constexpr int max_delay_ms = 0x40000000;

// At most one tick is pending: arming while one is pending does nothing, so
// pause/resume, step and send never start a second chain of ticks.
static Tcl_TimerToken pending_tick;
// Whether applications take their own opportunities at their bit rate, as
// in a headless run, instead of sending only what the user hands them.
static bool traffic_at_rate;

// How much a tick runs. Normal: one instant, the blocks drawn as they move.
// Fast: instants for a slice of real time, then the blocks where they are,
// then the delay. Express: longer slices with only a moment between them
// for the window to redraw and answer. The graphs take every event at each
// speed, and the network fires the same events in the same order.
enum class Speed { normal, fast, express };
constexpr const char *speed_names[] = {"normal", "fast", "express"};
static Speed speed;
constexpr auto fast_slice = std::chrono::milliseconds(10);
constexpr auto express_slice = std::chrono::milliseconds(200);
constexpr int express_pause_ms = 1;

bool sending_at_rate()
{
    return traffic_at_rate;
}

static void nothing2do(ClientData);

// A pause of at least a millisecond also lets Tk redraw: a timer that is
// always due would starve its idle handlers.
void arm_tick()
{
    if (!pending_tick)
        pending_tick = Tcl_CreateTimerHandler(speed == Speed::express ? express_pause_ms : M.delay,
                                              nothing2do, nullptr);
}

static void cancel_tick()
{
    if (pending_tick)
        Tcl_DeleteTimerHandler(pending_tick);
    pending_tick = nullptr;
}

// The waiting tick, if any, takes a new pace.
static void rearm_tick()
{
    if (pending_tick) {
        cancel_tick();
        arm_tick();
    }
}

// The network's side of the run: whether a batch has been fired since the
// run began, and the time of the last one. The stop time is judged by it,
// not by the clock, which animation frames also move on.
static bool batch_fired;
static tick_t last_batch;
// The batch before the last one, 0 before the second: the last one carried
// the clock past the stop time when this one had not.
static tick_t batch_before;

// Whether the next tick may fire the network's events: until a batch has
// reached the stop time; a step goes one batch further.
static bool network_may_go()
{
    return M.single_step || !batch_fired || last_batch < M.stoptime;
}

// The clock the window shows: the network's, except that a run that has
// reached its stop time shows the stop time. The network fires the batch
// that first carries its clock past the stop time, as a headless run does
// (its trace is the headless run's), and in a quiet network that batch can
// lie far beyond: a timer tick half a millisecond on. A stop time lowered
// below a clock that had passed it already is no stop the run reached.
tick_t shown_time()
{
    if (network_may_go() || batch_before > M.stoptime)
        return event_standard_time;
    return std::min(event_standard_time, M.stoptime);
}

// What the next tick would do: fire the network's next batch, or show an
// animation frame that comes before it (the clock moves on to the frame;
// the network has nothing to do until its next event). Frames never carry
// the clock past a pending event, so the events fire at their own times
// when the network goes on. Once the network is held at its stop time the
// run has ended where its last batch left the clock, as a headless run
// ends: the blocks still on their way stay where they are then, and no
// later frame moves the clock on (a raised stop time lets them go on).
enum class Next { nothing, batch, frame };

static Next next_instant(tick_t *frame)
{
    tick_t next_event = 0;
    const bool pending = ev_next_time(&next_event);
    const bool may_go = network_may_go();
    bool have_frame = route_activity_next(frame);
    if (have_frame && !may_go)
        have_frame = *frame <= event_standard_time;
    if (have_frame && (!pending || *frame < next_event))
        return Next::frame;
    return pending && may_go ? Next::batch : Next::nothing;
}

static void fire_batch()
{
    batch_before = batch_fired ? last_batch : 0;
    ev_fire_all_first();
    batch_fired = true;
    last_batch = event_standard_time;
}

// The fast speeds' tick: the network's batches one after another for a
// slice of real time, with no animation frame between them (a step stops
// after one). Returns whether it fired any.
static bool fire_slice()
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + (speed == Speed::express ? express_slice : fast_slice);
    tick_t next;
    bool fired = false;
    while (ev_next_time(&next) && network_may_go()) {
        fire_batch();
        fired = true;
        if (M.single_step || Clock::now() >= end)
            break;
    }
    return fired;
}

// One tick is one instant, or a slice of them at the fast speeds; then the
// moving blocks and the script's clock follow. The chain ends when nothing
// is left to happen or to show, once the network has reached the stop time,
// or when the user paused or stepped.
static void nothing2do(ClientData)
{
    pending_tick = nullptr;
    tick_t frame = 0;
    if (speed != Speed::normal && fire_slice()) {
        draw_routes(event_standard_time);
    } else {
        switch (next_instant(&frame)) {
        case Next::frame:
            if (frame > event_standard_time)
                event_standard_time = frame;
            break;
        case Next::batch:
            fire_batch();
            break;
        case Next::nothing:
            break;
        }
        update_due_routes(event_standard_time);
    }
    update_queue_bars();
    std::fflush(stdout);
    call_script({"update_time"});
    if (!M.paused && !M.single_step && next_instant(&frame) != Next::nothing)
        arm_tick();
}

// Events still queued when a network is dropped or restarted: what they
// carry goes back where it came from (PDUs to the pool, the texts and
// messages that EV_OPEN and EV_SEND hand over to the C library).
static void release_event(Event *ev)
{
    pdu_free(ev->ev_pu);
    if (ev->ev_type == EV_OPEN || ev->ev_type == EV_SEND)
        std::free(ev->ev_arg);
}

void start_run()
{
    M.running = 1;
    batch_fired = false;
    batch_before = 0;
    clear_resend_watch();
    ev_discard_all(release_event);
    sim_reset(M.comps);
    sim_start(M.comps);
    arm_tick();
}

void end_run()
{
    ev_discard_all(release_event);
    cancel_tick();
    ev_reset();
    M.running = M.paused = M.single_step = 0;
}

bool run_for_sending(Tcl_Interp *interp)
{
    if (!M.running) {
        start_run();
        return true;
    }
    if (network_may_go())
        return true;
    answer(interp, "the run has reached its stop time: raise Stop at first", TCL_ERROR);
    return false;
}

void reset_run_control()
{
    M.delay = default_delay_ms;
    cancel_tick();
    traffic_at_rate = false;
    speed = Speed::normal;
    animate_each_instant(true);
}

int Tolm_RunCmd(ClientData, Tcl_Interp *interp, int, const char **)
{
    if (!have_network())
        return no_network(interp);
    if (M.running)
        return answer(interp, "already running");
    start_run();
    return answer(interp, "running");
}

int Tolm_StepCmd(ClientData, Tcl_Interp *interp, int, const char **)
{
    if (!have_network())
        return no_network(interp);
    M.single_step = 1;
    if (!M.running)
        start_run();
    else
        arm_tick();
    return answer(interp, "single step");
}

int Tolm_PauseCmd(ClientData, Tcl_Interp *interp, int, const char **)
{
    if (!M.running)
        return answer(interp, "You have to run it first");
    if (M.paused)
        return answer(interp, "already paused");
    M.paused = 1;
    return answer(interp, "paused");
}

int Tolm_ResumeCmd(ClientData, Tcl_Interp *interp, int, const char **)
{
    if (!M.running)
        return answer(interp, "You have to run it first");
    if (M.paused || M.single_step) {
        M.paused = M.single_step = 0;
        arm_tick();
    }
    return answer(interp, "running");
}

// A whole decimal number from 0 to max, digits only.
static bool parse_unsigned(const char *s, std::uint64_t max, std::uint64_t *value)
{
    if (*s < '0' || *s > '9')
        return false;
    errno = 0;
    char *end;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (errno || *end || v > max)
        return false;
    *value = v;
    return true;
}

int Tolm_StopTimeCmd(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    char previous[24];
    std::snprintf(previous, sizeof previous, "%lu", M.stoptime);
    if (argc == 2) {
        std::uint64_t t;
        if (!parse_unsigned(argv[1], max_stop_ticks, &t)) {
            std::string message =
                "the stop time is a whole number of nanoseconds from 0 to " +
                std::to_string(max_stop_ticks) + ", which means no stop";
            return answer(interp, message.c_str(), TCL_ERROR);
        }
        M.stoptime = tick_t(t);
    }
    return answer(interp, previous);
}

int Tolm_Delay(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    char previous[24];
    std::snprintf(previous, sizeof previous, "%d", M.delay);
    long long d = M.delay;  // kept when the argument is no number
    if (argc == 2)
        std::sscanf(argv[1], "%lld", &d);
    // A chain of 0 ms ticks would leave Tk no time to redraw.
    M.delay = int(std::clamp<long long>(d, 1, max_delay_ms));
    rearm_tick();
    return answer(interp, previous);
}

// tolm_rate ?0|1?: switches traffic at the configured rate on or off;
// answers the setting before the call. Applications ask at each of their
// opportunities: switched off, they stop taking them at once; switched on
// during a run, each that sends now takes one at once, and a run that had
// nothing left to do goes on (unless paused or stepping).
int Tolm_Rate(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    const char *previous = traffic_at_rate ? "1" : "0";
    if (argc == 2) {
        int on;
        if (Tcl_GetBoolean(interp, argv[1], &on) != TCL_OK)
            return TCL_ERROR;
        const bool switched_on = on && !traffic_at_rate;
        traffic_at_rate = on;
        if (switched_on && M.running && M.comps) {
            for (Component *c : chain<Component>(M.comps->l_head))
                if (c->co_type == APPLICATION_LAYER_TYPE)
                    cn_rate_switched_on(static_cast<APPConnectiont *>(c));
            if (!M.paused && !M.single_step)
                arm_tick();
        }
    }
    return answer(interp, previous);
}

// tolm_speed ?normal|fast|express?: how much a tick runs; answers the speed
// in effect after the call. The waiting tick takes the new pace.
int Tolm_Speed(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc > 2)
        return answer(interp, "usage: tolm_speed ?normal|fast|express?", TCL_ERROR);
    if (argc == 2) {
        int found = -1;
        for (int i = 0; i < int(std::size(speed_names)); i++)
            if (std::strcmp(argv[1], speed_names[i]) == 0)
                found = i;
        if (found < 0) {
            std::string message = std::string("unknown speed \"") + argv[1] +
                                  "\": normal, fast or express";
            return answer(interp, message.c_str(), TCL_ERROR);
        }
        speed = Speed(found);
        animate_each_instant(speed == Speed::normal);
        rearm_tick();
    }
    return answer(interp, speed_names[int(speed)]);
}

} // namespace layersim
