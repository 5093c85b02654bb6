/*
 * Presents a PulseAudio server as numbered audio objects with readable and settable properties.
 * Callbacks on the mainloop's thread fill a cache of sinks and playing streams and notify
 * listeners; control calls take the mainloop lock, send a request and wait for its callback. A
 * capture goes from tap to aggregate device to I/O procedure to start. For a muting tap, the
 * tapped streams move to a private null sink, whose monitor is recorded, passed through the
 * caller's block and played on the master sink. Stopping moves the streams back before the null
 * sink's module is unloaded.
 */
#include "platform/PulseAudio.h"

#include <QUuid>
#include <QVariantList>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace zazur::platform {

namespace {

// The bits above the low 16 tell the kind of an object and the low 16 carry its number, so sink 5
// is 0x10005 and stream 5 is 0x20005. Masking with ~kIndexMask gives the base back, which is how
// the lookups tell the kinds apart.
constexpr AudioObjectID kSinkBase = 0x10000;
constexpr AudioObjectID kInputBase = 0x20000;
constexpr AudioObjectID kTapBase = 0x30000;
constexpr AudioObjectID kAggregateBase = 0x40000;
constexpr AudioObjectID kIndexMask = 0xFFFF;
// Returned when the server refuses a module or a stream, as distinct from an object ID that does
// not exist.
constexpr std::int32_t kServerFailed = -1;

// Copies the raw bytes of a value in the machine's own byte order, so it suits plain numbers; a
// double gives 8 bytes, a 32-bit ID gives 4.
template <class T>
QByteArray bytesOf(const T& v) {
  return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
}

// A missing list and a missing key both give an empty string, so callers test with isEmpty alone.
QString prop(const pa_proplist* list, const char* key) {
  const char* v = list ? pa_proplist_gets(list, key) : nullptr;
  return v ? QString::fromUtf8(v) : QString();
}

// One output as last reported by the server, and the value type of the cache, where the key is the
// server's sink index.
struct Sink {
  std::uint32_t index = PA_INVALID_INDEX;
  QString name;
  QString description;
  std::uint32_t rate = 48000;
  std::uint8_t channels = 2;
  // The average over the channels, where 1.0 is the server's normal full volume.
  float volume = 0;
  bool mute = false;
  // Unloading this module removes the sink; PA_INVALID_INDEX means no module owns it.
  std::uint32_t ownerModule = PA_INVALID_INDEX;
  QString restoreSink;  // on a private null sink: the output its streams came from
  bool isPrivate = false;
  bool isCombined = false;
  std::uint32_t transport = 0;
  bool operator==(const Sink&) const = default;
};

// One playing stream. Its sink field is a server index that may briefly have no entry in the sink
// cache, since the two lists arrive separately.
struct Input {
  std::uint32_t index = PA_INVALID_INDEX;
  // Compared with the connection's own client index, so that the playback stream of a running
  // device is not offered as a player.
  std::uint32_t client = PA_INVALID_INDEX;
  std::uint32_t sink = PA_INVALID_INDEX;
  QString bundle;
  bool operator==(const Input&) const = default;
};

// The order of the tests matters: an HDMI output usually sits on a PCI card, so the name is
// searched before the bus is taken to mean built-in. A sink on bus "pci" with "hdmi" in its name
// is therefore HDMI, and one without it is built-in. Nothing recognised gives 0.
std::uint32_t transportOf(const pa_sink_info& i) {
  const QString bus = prop(i.proplist, "device.bus");
  const QString api = prop(i.proplist, "device.api");
  const QString name = QString::fromUtf8(i.name).toLower() + QString::fromUtf8(i.description).toLower();
  if (bus == QLatin1String("bluetooth") || api == QLatin1String("bluez5")) return audio::transportBluetooth;
  if (bus == QLatin1String("usb")) return audio::transportUSB;
  if (name.contains(QLatin1String("hdmi"))) return audio::transportHDMI;
  if (name.contains(QLatin1String("displayport"))) return audio::transportDisplayPort;
  if (bus == QLatin1String("pci") || bus == QLatin1String("isa")) return audio::transportBuiltIn;
  return 0;
}

// Which player a stream belongs to, from the properties its client set.
QString bundleOf(const pa_proplist* list) {
  // The ID given by the portal wins over the one the client states about itself, which is read
  // when the portal's is empty.
  const QString appID = prop(list, "pipewire.access.portal.app_id").isEmpty() ? prop(list, "application.id")
                                                                                 : prop(list, "pipewire.access.portal.app_id");
  const QString binary = prop(list, "application.process.binary");
  const QString name = prop(list, "application.name");
  // Any of the three may carry the name, depending on how the player was packaged, so all are
  // searched before the plain fallbacks below.
  for (const QString& s : {appID, binary, name})
    if (s.contains(QLatin1String("spotify"), Qt::CaseInsensitive)) return QStringLiteral("com.spotify.client");
  if (prop(list, "media.role") == QLatin1String("music")) return QStringLiteral("com.apple.Music");
  // From here the most specific property that is set wins. If all three are empty the result is
  // empty, and processObjectList then leaves the stream out.
  if (!appID.isEmpty()) return appID;
  if (!binary.isEmpty()) return binary;
  return name;
}

// One running device: its record stream and, when the device plays, its
// playback stream. Shared by the server's thread and the procedure's queue.
struct Running : std::enable_shared_from_this<Running> {
  // Borrowed from the connection; keepAlive is what keeps this pointer valid in a cycle that runs
  // late.
  pa_threaded_mainloop* ml = nullptr;
  pa_stream* record = nullptr;
  // Null for a device that merely listens; cycle then throws its output away.
  pa_stream* playback = nullptr;
  AudioDispatch dispatch;
  std::shared_ptr<AudioIOBlock> block;
  // Matches the two channels of the sample format that startDevice asks for.
  std::uint32_t channels = 2;
  // Set by stopRunning under the mainloop lock and read without it at the start of a cycle, hence
  // atomic.
  std::atomic<bool> stopped{false};
  std::shared_ptr<void> keepAlive;  // the server connection outlives every cycle

  // Runs the block once on one captured fragment and queues its output for playback. Input and
  // output have the same size: 480 stereo frames are 960 floats, or 3840 bytes, in both.
  void cycle(const std::vector<float>& samples) {
    // A cycle may have waited in the queue while the device was stopped; it must not call the
    // block then.
    if (stopped) return;
    AudioBuffer in{channels, std::uint32_t(samples.size() * sizeof(float)),
                   const_cast<float*>(samples.data())};
    // Starts as zeros, so a block that writes nothing plays silence.
    std::vector<float> out(samples.size(), 0.0f);
    AudioBuffer outBuffer{channels, std::uint32_t(out.size() * sizeof(float)), out.data()};
    (*block)(std::span<const AudioBuffer>(&in, 1), std::span<AudioBuffer>(&outBuffer, 1));
    // Taken after the block has run, so that slow processing on the procedure's queue does not
    // hold up the server's thread.
    pa_threaded_mainloop_lock(ml);
    // The flag is read again because stopRunning may have come in while the block ran. It sets the
    // flag and clears the stream under this same lock, so a stream seen here stays valid for the
    // write.
    if (!stopped && playback && pa_stream_get_state(playback) == PA_STREAM_READY)
      pa_stream_write(playback, out.data(), out.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    pa_threaded_mainloop_unlock(ml);
  }

  // Called on the server's thread with the mainloop lock held. It empties the record buffer
  // fragment by fragment and hands a copy of the samples to the procedure.
  static void onRead(pa_stream* s, std::size_t, void* userdata) {
    auto* self = static_cast<Running*>(userdata);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      // Zero bytes mean the buffer is empty. Null data with a size is a gap in the recording,
      // which still has to be dropped like real data.
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
      auto samples = std::make_shared<std::vector<float>>(bytes / sizeof(float), 0.0f);
      if (data) std::memcpy(samples->data(), data, samples->size() * sizeof(float));  // else a hole: silence
      // The peeked memory is no longer valid after this, which is why the samples were copied
      // first.
      pa_stream_drop(s);
      // Goes on rather than returns, so the buffer is still drained.
      if (self->stopped) continue;
      // The task owns a reference, so a cycle still queued finds its object alive after
      // stopRunning has let go of it.
      std::shared_ptr<Running> running = self->shared_from_this();
      auto task = [running, samples] { running->cycle(*samples); };
      if (self->dispatch)
        self->dispatch(task);
      else
        task();
    }
  }
};

}  // namespace

struct PulseAudioSystem::Impl {
  // The connection, shared with the running devices.
  struct Connection {
    // Owned here. Impl and the running devices hold plain copies of the pointer.
    pa_threaded_mainloop* ml = nullptr;
    pa_context* ctx = nullptr;
    bool stopped = false;
    // May be called twice: the system's destructor calls it, and the connection's own destructor
    // calls it again. It joins the loop's thread, so it must run on another thread and without the
    // mainloop lock held.
    void stop() {
      if (ml && !stopped) pa_threaded_mainloop_stop(ml);
      stopped = true;
    }
    // The thread ends first, because the context is then torn down without the lock. The loop is
    // freed last, since the context uses it.
    ~Connection() {
      stop();
      if (ctx) {
        pa_context_disconnect(ctx);
        pa_context_unref(ctx);
      }
      if (ml) pa_threaded_mainloop_free(ml);
    }
  };
  // Held by shared pointer, so that notify can keep one alive while it calls it, even if the
  // subscription ends meanwhile.
  struct Listener {
    AudioObjectID object;
    std::uint32_t selector;
    AudioDispatch dispatch;
    std::function<void()> block;
  };
  struct Tap {
    ProcessTapDescription description;
  };
  // There are two forms. A listening device reads the master's own monitor and has no null sink
  // and no module; a playing device has both, and reads the null sink's monitor instead.
  struct Aggregate {
    // A key into taps; the description is looked up again at start to learn which streams to move.
    AudioObjectID tap = 0;
    bool plays = false;  // a muting tap: the device's output plays on the master
    // The server's name of the real output: where a playing device is heard, and the last resort
    // when streams are put back.
    QString master;
    QString source;  // the monitor the device reads
    QString nullSink;
    // The null sink's module, or PA_INVALID_INDEX for a listening device, which has nothing to
    // unload.
    std::uint32_t module = PA_INVALID_INDEX;
    std::uint32_t rate = 48000;
    std::map<std::uint32_t, QString> moved;  // stream → the sink it came from
    QString defaultAtMove;                   // the default output when they were moved
  };
  // The running pointer is set from a successful start until the stop, and serves as the test for
  // whether the procedure runs.
  struct Proc {
    AudioObjectID device = 0;
    AudioDispatch dispatch;
    // Shared with Running, so a late cycle can still use the block after the procedure is
    // destroyed.
    std::shared_ptr<AudioIOBlock> block;
    std::shared_ptr<Running> running;
  };

  // Each running device holds a reference as well, so the loop and its lock can outlive this
  // object.
  std::shared_ptr<Connection> connection = std::make_shared<Connection>();
  pa_threaded_mainloop* ml = nullptr;
  // The same pointer as connection->ctx, which is the owning one; a reconnect has to replace both.
  pa_context* ctx = nullptr;

  // The cache, written on the server's thread.
  mutable std::mutex cacheLock;
  std::map<std::uint32_t, Sink> sinks;
  std::map<std::uint32_t, Input> inputs;
  QString defaultSink;
  // Given anew by the server on each connection, so subscribe reads it again after a reconnect.
  std::uint32_t ownClient = PA_INVALID_INDEX;
  // The server sends a list one entry per callback. Entries gather here and replace the cache in
  // one step at the end, so readers never see half a list.
  std::map<std::uint32_t, Sink> nextSinks;
  std::map<std::uint32_t, Input> nextInputs;

  std::mutex listenerLock;
  std::map<int, std::shared_ptr<Listener>> listeners;
  int nextListener = 0;
  // Subscriptions hold a weak pointer to this. Once it dies with the Impl, ending a subscription
  // does nothing instead of touching freed memory.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  // Control side.
  std::map<AudioObjectID, Tap> taps;
  // The maps of taps, aggregates and procedures have no lock, so the calls that create, start,
  // stop and destroy these objects must not overlap.
  std::map<AudioObjectID, Aggregate> aggregates;
  std::map<AudioIOProcID, Proc> procs;
  AudioObjectID nextTap = 1, nextAggregate = 1;
  AudioIOProcID nextProc = 1;

  // --- server round trips (control thread, lock held) ---
  struct Result {
    // Gives the callback the loop to signal. A Result sits on the waiting caller's stack, so the
    // caller must not return before wait does.
    Impl* d;
    int success = 0;
    std::uint32_t index = PA_INVALID_INDEX;
  };
  static void onSuccess(pa_context*, int success, void* userdata) {
    auto* r = static_cast<Result*>(userdata);
    r->success = success;
    pa_threaded_mainloop_signal(r->d->ml, 0);
  }
  // For a module load the server answers with the new module's index; the invalid index means the
  // load failed.
  static void onIndex(pa_context*, std::uint32_t index, void* userdata) {
    auto* r = static_cast<Result*>(userdata);
    r->index = index;
    r->success = index != PA_INVALID_INDEX;
    pa_threaded_mainloop_signal(r->d->ml, 0);
  }
  // Needs the mainloop lock and a thread other than the loop's own. Waiting releases the lock so
  // that callbacks can run, and the loop around it is needed because a signal may belong to
  // something else. Takes over the operation; null, a request that could not be sent, counts as
  // failure.
  bool wait(pa_operation* op) {
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(ml);
    // An operation cancelled by a lost connection ends without being done. Done only means the
    // answer came; whether the server agreed is in Result::success.
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
  }
  bool moveInput(std::uint32_t input, const QString& sink) {
    Result r{this};
    return wait(pa_context_move_sink_input_by_name(ctx, input, sink.toUtf8().constData(), onSuccess, &r)) &&
           r.success;
  }
  bool unloadModule(std::uint32_t module) {
    Result r{this};
    return wait(pa_context_unload_module(ctx, module, onSuccess, &r)) && r.success;
  }
  // The same handler as for an unprompted refresh, plus the signal that wakes the thread in
  // roundTrip.
  static void onServerInfoDone(pa_context* c, const pa_server_info* i, void* userdata) {
    onServerInfo(c, i, userdata);
    pa_threaded_mainloop_signal(static_cast<Impl*>(userdata)->ml, 0);
  }
  // Relies on replies coming back in the order of the requests: when this one is in, the lists
  // requested earlier have reached the cache too.
  void roundTrip() { wait(pa_context_get_server_info(ctx, onServerInfoDone, this)); }

  // --- the cache (server thread) ---
  void refreshAll() {
    // Dropping the reference does not cancel the request; its callback still comes.
    if (auto* op = pa_context_get_server_info(ctx, onServerInfo, this)) pa_operation_unref(op);
    refreshSinks();
    refreshInputs();
  }
  void refreshSinks() {
    if (auto* op = pa_context_get_sink_info_list(ctx, onSink, this)) pa_operation_unref(op);
  }
  void refreshInputs() {
    if (auto* op = pa_context_get_sink_input_info_list(ctx, onInput, this)) pa_operation_unref(op);
  }

  static void onServerInfo(pa_context*, const pa_server_info* i, void* userdata) {
    auto* d = static_cast<Impl*>(userdata);
    // A failed request leaves the last known default in place.
    if (!i) return;
    bool changed = false;
    {
      std::lock_guard lock(d->cacheLock);
      const QString name = QString::fromUtf8(i->default_sink_name ? i->default_sink_name : "");
      changed = name != d->defaultSink;
      d->defaultSink = name;
    }
    // Listeners are told after cacheLock is released, because one that runs right here may read
    // properties, which takes the same non-recursive lock.
    if (changed) {
      d->notify(kAudioObjectSystemObject, audio::defaultOutputDevice);
      d->notify(kAudioObjectSystemObject, audio::defaultSystemOutputDevice);
    }
  }

  // Called once per sink, then once more with a positive eol to end the list; a negative eol
  // reports an error and leaves the cache as it was.
  static void onSink(pa_context*, const pa_sink_info* i, int eol, void* userdata) {
    auto* d = static_cast<Impl*>(userdata);
    if (eol < 0) return;
    if (!eol && i) {
      Sink s;
      s.index = i->index;
      s.name = QString::fromUtf8(i->name);
      s.description = QString::fromUtf8(i->description ? i->description : i->name);
      s.rate = i->sample_spec.rate;
      s.channels = i->sample_spec.channels;
      // Full volume is 65536, so an average of 32768 gives 0.5. An amplified sink at 98304 would
      // give 1.5 and is cut to 1.
      s.volume = std::clamp(float(pa_cvolume_avg(&i->volume)) / float(PA_VOLUME_NORM), 0.0f, 1.0f);
      s.mute = i->mute;
      s.ownerModule = i->owner_module;
      // Recognised by name rather than by remembering what was created, so null sinks from an
      // earlier run count as private too.
      s.isPrivate = s.name.startsWith(QLatin1String(privateSinkPrefix));
      s.restoreSink = prop(i->proplist, "zazur.restore_sink");
      s.isCombined = QString::fromUtf8(i->driver ? i->driver : "").contains(QLatin1String("combine"));
      s.transport = s.isCombined ? audio::transportAggregate : transportOf(*i);
      d->nextSinks[s.index] = s;
      return;
    }
    std::map<std::uint32_t, Sink> before;
    {
      std::lock_guard lock(d->cacheLock);
      // The old list is kept so that the changes can be worked out after the lock is released.
      before = std::move(d->sinks);
      d->sinks = std::move(d->nextSinks);
      d->nextSinks.clear();
    }
    // Comparing the indices alone separates sinks that came or went from sinks that merely
    // changed. Private sinks count here, so listeners may be told of a change although the visible
    // list is the same.
    std::set<std::uint32_t> a, b;
    for (auto& [k, v] : before) a.insert(k);
    std::map<std::uint32_t, Sink> now;
    {
      std::lock_guard lock(d->cacheLock);
      now = d->sinks;
    }
    for (auto& [k, v] : now) b.insert(k);
    if (a != b) d->notify(kAudioObjectSystemObject, audio::devices);
    for (auto& [k, s] : now) {
      auto old = before.find(k);
      // A new sink has no earlier values to compare with; the device list notification already
      // covers it.
      if (old == before.end()) continue;
      if (old->second.volume != s.volume) d->notify(kSinkBase + k, audio::virtualMainVolume);
      if (old->second.mute != s.mute) d->notify(kSinkBase + k, audio::mute);
      if (old->second.rate != s.rate) d->notify(kSinkBase + k, audio::nominalSampleRate);
    }
  }

  // Gathers entries in the same way as onSink.
  static void onInput(pa_context*, const pa_sink_input_info* i, int eol, void* userdata) {
    auto* d = static_cast<Impl*>(userdata);
    if (eol < 0) return;
    if (!eol && i) {
      Input in;
      in.index = i->index;
      in.client = i->client;
      in.sink = i->sink;
      in.bundle = bundleOf(i->proplist);
      d->nextInputs[in.index] = in;
      return;
    }
    bool listChanged = false;
    {
      std::lock_guard lock(d->cacheLock);
      std::set<std::uint32_t> a, b;
      for (auto& [k, v] : d->inputs) a.insert(k);
      for (auto& [k, v] : d->nextInputs) b.insert(k);
      // A stream that only moved to another sink keeps its index, so it updates the cache without
      // a notification.
      listChanged = a != b;
      d->inputs = std::move(d->nextInputs);
      d->nextInputs.clear();
    }
    if (listChanged) d->notify(kAudioObjectSystemObject, audio::processObjectList);
  }

  // The event's own index is ignored and the whole list is read again, which handles added,
  // changed and removed entries alike.
  static void onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* userdata) {
    auto* d = static_cast<Impl*>(userdata);
    // The type also carries bits for new, changed or removed, which have to be masked off before
    // the comparison.
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
      case PA_SUBSCRIPTION_EVENT_SINK: d->refreshSinks(); break;
      case PA_SUBSCRIPTION_EVENT_SINK_INPUT: d->refreshInputs(); break;
      case PA_SUBSCRIPTION_EVENT_SERVER:
        if (auto* op = pa_context_get_server_info(d->ctx, onServerInfo, d)) pa_operation_unref(op);
        break;
      default: break;
    }
  }

  // --- the connection (server thread) ---
  // When the server goes away (a restart, a crash) the cache empties and a
  // new context tries again every second until the server is back; then
  // everything is read anew.
  QByteArray server;
  QByteArray clientName;
  // Until it is set, a failing context is left to connect, which is waiting for it; afterwards
  // onState takes over.
  bool established = false;   // the first connection was made
  bool reconnecting = false;  // a later one is under way
  bool closing = false;
  // The single pending timer, or null. The destructor has to free it, since it points back at this
  // object.
  pa_time_event* retry = nullptr;

  pa_context* newContext() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, clientName.isEmpty() ? "Zazur" : clientName.constData());
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "app.zazur");
    pa_context* c = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(ml), nullptr, props);
    // The context has made its own copy of the properties.
    pa_proplist_free(props);
    if (!c) return nullptr;
    // Set before connecting, so that the first state changes are already seen.
    pa_context_set_state_callback(c, onState, this);
    pa_context_set_subscribe_callback(c, onEvent, this);
    return c;
  }
  bool connectContext() {
    // No name means the library's default server. Without the flag the library could start a
    // server of its own; here a missing server is a failure, to be retried.
    return ctx && pa_context_connect(ctx, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                                     nullptr) >= 0;
  }
  void subscribe() {
    ownClient = pa_context_get_index(ctx);
    auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                       PA_SUBSCRIPTION_MASK_SERVER);
    if (auto* op = pa_context_subscribe(ctx, mask, nullptr, nullptr)) pa_operation_unref(op);
  }

  static void onState(pa_context* c, void* userdata) {
    auto* d = static_cast<Impl*>(userdata);
    // Comes before any test, so that connect and wait wake up on every state change, including a
    // loss that cancels their operation.
    pa_threaded_mainloop_signal(d->ml, 0);
    // A replaced context may not disturb the current one.
    if (c != d->ctx || d->closing || !d->established) return;
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY && d->reconnecting) {
      d->reconnecting = false;
      d->subscribe();
      d->refreshAll();
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
      // The cache is emptied and listeners are told on the first failure only; retries that fail
      // after it repeat neither.
      if (!d->reconnecting) d->forgetServer();
      d->reconnecting = true;
      d->scheduleRetry();
    }
  }

  // Nothing of the lost server is shown any more.
  void forgetServer() {
    {
      std::lock_guard lock(cacheLock);
      sinks.clear();
      inputs.clear();
      nextSinks.clear();
      nextInputs.clear();
      defaultSink.clear();
    }
    notify(kAudioObjectSystemObject, audio::devices);
    notify(kAudioObjectSystemObject, audio::processObjectList);
    notify(kAudioObjectSystemObject, audio::defaultOutputDevice);
    notify(kAudioObjectSystemObject, audio::defaultSystemOutputDevice);
  }

  void scheduleRetry() {
    // One timer at a time, however many failures ask for it.
    if (retry || closing) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(ml);
    timeval at{};
    pa_gettimeofday(&at);
    // 1,000,000 microseconds are the one second between attempts.
    pa_timeval_add(&at, 1'000'000);
    retry = api->time_new(api, &at, onRetry, this);
  }

  // A timer event fires once, so it is freed here and the pointer cleared; otherwise scheduleRetry
  // would take it for pending and never try again.
  static void onRetry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
    auto* d = static_cast<Impl*>(userdata);
    api->time_free(event);
    d->retry = nullptr;
    if (d->closing) return;
    pa_context* fresh = d->newContext();
    if (!fresh) {
      d->scheduleRetry();
      return;
    }
    if (pa_context* old = d->ctx) {
      // The old context is still d->ctx here, so the state change from its disconnection would
      // pass the test in onState and schedule another retry.
      pa_context_set_state_callback(old, nullptr, nullptr);
      pa_context_set_subscribe_callback(old, nullptr, nullptr);
      pa_context_disconnect(old);
      pa_context_unref(old);
    }
    d->ctx = d->connection->ctx = fresh;
    // Covers a failure at once; one that shows up later arrives through onState.
    if (!d->connectContext()) d->scheduleRetry();
  }

  void notify(AudioObjectID object, std::uint32_t selector) {
    // The matching listeners are copied out and called without listenerLock, so a listener may add
    // or end subscriptions. One removed after the copy can still be called this last time.
    std::vector<std::shared_ptr<Listener>> targets;
    {
      std::lock_guard lock(listenerLock);
      for (auto& [id, l] : listeners)
        if (l->object == object && l->selector == selector) targets.push_back(l);
    }
    for (auto& l : targets) {
      if (l->dispatch)
        l->dispatch(l->block);
      else if (l->block)
        l->block();
    }
  }

  // --- lookups on the cache ---
  std::optional<Sink> sinkByName(const QString& name) const {
    // Finds private sinks as well, unlike sinkByID.
    std::lock_guard lock(cacheLock);
    for (auto& [k, s] : sinks)
      if (s.name == name) return s;
    return std::nullopt;
  }
  std::optional<Sink> sinkByID(AudioObjectID id) const {
    if ((id & ~kIndexMask) != kSinkBase) return std::nullopt;
    std::lock_guard lock(cacheLock);
    auto it = sinks.find(id & kIndexMask);
    // A private null sink is treated as if it did not exist, even to a caller who knows its ID.
    if (it == sinks.end() || it->second.isPrivate) return std::nullopt;
    return it->second;
  }
  // The default output as the rest of the system should see it: never one of
  // the private null sinks.
  std::optional<Sink> defaultOutput() const {
    std::lock_guard lock(cacheLock);
    // If the default has become a private sink whose recorded output is "speakers", the name turns
    // into "speakers" and the second loop returns that sink. When it is not in the cache, there is
    // no default.
    QString name = defaultSink;
    for (auto& [k, s] : sinks)
      if (s.name == name && s.isPrivate) name = s.restoreSink;
    for (auto& [k, s] : sinks)
      if (s.name == name && !s.isPrivate) return s;
    return std::nullopt;
  }

  void stopRunning(Proc& proc) {
    // Stopping a stopped procedure does nothing, so callers need not check.
    if (!proc.running) return;
    pa_threaded_mainloop_lock(ml);
    proc.running->stopped = true;
    for (pa_stream** s : {&proc.running->record, &proc.running->playback}) {
      if (!*s) continue;
      // The read callback holds a plain pointer to Running, which may be freed soon after this, so
      // the callbacks go before the stream does.
      pa_stream_set_read_callback(*s, nullptr, nullptr);
      pa_stream_set_state_callback(*s, nullptr, nullptr);
      pa_stream_disconnect(*s);
      pa_stream_unref(*s);
      *s = nullptr;
    }
    pa_threaded_mainloop_unlock(ml);
    // Lets go of this reference only; a queued cycle keeps its own, sees the flag and returns.
    proc.running.reset();
  }

  // Puts back every stream still on the device's null sink (lock held).
  void restoreMoved(Aggregate& agg) {
    for (auto& [input, original] : agg.moved) {
      // Both are copied under cacheLock, which must be free again before moveInput waits: the
      // callbacks that fill the cache need it.
      std::optional<Input> now;
      std::optional<Sink> on;
      {
        std::lock_guard lock(cacheLock);
        if (auto it = inputs.find(input); it != inputs.end()) now = it->second;
        if (now)
          if (auto s = sinks.find(now->sink); s != sinks.end()) on = s->second;
      }
      // A stream whose sink is not in the cache is not skipped, since it may still be on the null
      // sink.
      if (!now || (on && on->name != agg.nullSink)) continue;  // gone, or moved elsewhere by the user
      // A stream that played on the default output goes to the default of
      // now (the user may have changed it meanwhile); one that played
      // elsewhere goes back there while that output exists.
      QString target = original;
      // Say the default was A at the move. A stream from A goes to B if B is the default now. A
      // stream from C goes back to C if C still exists, else to the present default, and to the
      // master when there is no default.
      const auto current = defaultOutput();
      if (current && (original == agg.defaultAtMove || !sinkByName(original))) target = current->name;
      else if (!sinkByName(original)) target = agg.master;
      moveInput(input, target);
    }
    agg.moved.clear();
  }

  // Streams left on private null sinks by an earlier run go back to the
  // output recorded on the sink; then the sinks are removed (lock held).
  void restoreLeftovers() {
    std::vector<Sink> leftovers;
    // Copies, since the moves below wait for the server and cacheLock cannot be held meanwhile.
    std::vector<Input> streams;
    QString fallback;
    {
      std::lock_guard lock(cacheLock);
      for (auto& [k, s] : sinks)
        if (s.isPrivate) leftovers.push_back(s);
      for (auto& [k, in] : inputs) streams.push_back(in);
      fallback = defaultSink;
    }
    for (const Sink& s : leftovers) {
      QString target = s.restoreSink;
      // The recorded output may be gone by now, for example an unplugged device; the server's
      // default then stands in.
      if (target.isEmpty() || !sinkByName(target)) target = fallback;
      for (const Input& in : streams)
        if (in.sink == s.index && !target.isEmpty() && target != s.name) moveInput(in.index, target);
      // Comes after the moves, each of which was waited for, so that the streams have left the
      // sink when it disappears.
      if (s.ownerModule != PA_INVALID_INDEX) unloadModule(s.ownerModule);
    }
  }
};

// Returns null when the loop, the context or the connection fails. On success the cache is already
// filled and leftovers of an earlier run are cleared, so the first property read gives real data.
std::shared_ptr<PulseAudioSystem> PulseAudioSystem::connect(const QString& server, const QString& clientName) {
  auto d = std::make_unique<Impl>();
  d->ml = d->connection->ml = pa_threaded_mainloop_new();
  if (!d->ml) return nullptr;
  d->server = server.toUtf8();
  d->clientName = clientName.toUtf8();
  d->ctx = d->connection->ctx = d->newContext();
  // The loop's thread does not run yet, so the context can be used without the lock up to here.
  if (!d->ctx || !d->connectContext()) return nullptr;
  if (pa_threaded_mainloop_start(d->ml) < 0) return nullptr;
  pa_threaded_mainloop_lock(d->ml);
  pa_context_state_t state;
  while ((state = pa_context_get_state(d->ctx)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
    pa_threaded_mainloop_wait(d->ml);
  if (state != PA_CONTEXT_READY) {
    // Has to be released before d is destroyed on return: its connection joins the loop's thread,
    // which needs this lock to finish.
    pa_threaded_mainloop_unlock(d->ml);
    return nullptr;
  }
  d->established = true;
  d->subscribe();
  d->refreshAll();
  // restoreLeftovers works from the cache, so the lists must have arrived first.
  d->roundTrip();
  d->restoreLeftovers();
  // Reads the lists again, because the leftover sinks are gone and their streams sit elsewhere.
  d->refreshAll();
  d->roundTrip();
  pa_threaded_mainloop_unlock(d->ml);
  return std::shared_ptr<PulseAudioSystem>(new PulseAudioSystem(std::move(d)));
}

PulseAudioSystem::PulseAudioSystem(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}

// The connection must still work for the first half, which moves streams and unloads modules;
// after that the callbacks are cut off and the loop stops.
PulseAudioSystem::~PulseAudioSystem() {
  // Nothing stays rerouted: every running device stops and gives its streams back.
  std::vector<AudioObjectID> devices;
  // The IDs are copied because destroying a device erases it from the map.
  for (auto& [id, agg] : d_->aggregates) devices.push_back(id);
  for (AudioObjectID id : devices) destroyAggregateDevice(id);
  *d_->alive = false;
  // No callback may reach this object any more; a cycle still queued only
  // takes the (then idle) loop's lock.
  pa_threaded_mainloop_lock(d_->ml);
  d_->closing = true;
  if (d_->retry) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(d_->ml);
    api->time_free(d_->retry);
    d_->retry = nullptr;
  }
  pa_context_set_subscribe_callback(d_->ctx, nullptr, nullptr);
  pa_context_set_state_callback(d_->ctx, nullptr, nullptr);
  pa_threaded_mainloop_unlock(d_->ml);
  // Called outright, since a queued cycle may hold the connection beyond this object and the
  // thread must not run on until then.
  d_->connection->stop();
}

// One trip covers the requests already sent. A change event that arrives during it sends new list
// requests, which a later trip then waits for. It blocks, so it must not be called on the server's
// thread.
void PulseAudioSystem::sync() {
  pa_threaded_mainloop_lock(d_->ml);
  for (int i = 0; i < 3; ++i) d_->roundTrip();
  pa_threaded_mainloop_unlock(d_->ml);
}

// Reports the actual sink, so for a rerouted stream this is the name of the private null sink.
std::optional<QString> PulseAudioSystem::sinkOfProcess(AudioObjectID process) const {
  std::lock_guard lock(d_->cacheLock);
  auto in = d_->inputs.find(process & kIndexMask);
  if ((process & ~kIndexMask) != kInputBase || in == d_->inputs.end()) return std::nullopt;
  auto s = d_->sinks.find(in->second.sink);
  if (s == d_->sinks.end()) return std::nullopt;
  return s->second.name;
}

// Picks the kind of object from the ID, with sinks as the last case, and returns 0 with the value
// or an error with the data untouched. Values come from the cache or the control maps, so no call
// here waits for the server.
std::int32_t PulseAudioSystem::getPropertyData(AudioObjectID object, const AudioPropertyAddress& a, QByteArray* data) {
  if (object == kAudioObjectSystemObject) {
    switch (a.selector) {
      case audio::defaultOutputDevice:
      case audio::defaultSystemOutputDevice: {
        // No default output reads as object 0, and still as a success.
        const auto s = d_->defaultOutput();
        *data = bytesOf(AudioObjectID(s ? kSinkBase + s->index : 0));
        return 0;
      }
      // Four bytes per ID, so two visible sinks give 8 bytes and none gives an empty array.
      case audio::devices: {
        std::vector<AudioObjectID> ids;
        std::lock_guard lock(d_->cacheLock);
        for (auto& [k, s] : d_->sinks)
          if (!s.isPrivate) ids.push_back(kSinkBase + k);
        *data = QByteArray(reinterpret_cast<const char*>(ids.data()), qsizetype(ids.size() * 4));
        return 0;
      }
      case audio::processObjectList: {
        std::vector<AudioObjectID> ids;
        std::lock_guard lock(d_->cacheLock);
        for (auto& [k, in] : d_->inputs)
          if (in.client != d_->ownClient && !in.bundle.isEmpty()) ids.push_back(kInputBase + k);
        *data = QByteArray(reinterpret_cast<const char*>(ids.data()), qsizetype(ids.size() * 4));
        return 0;
      }
      default: return audio::errUnknownProperty;
    }
  }
  if ((object & ~kIndexMask) == kInputBase) {
    std::lock_guard lock(d_->cacheLock);
    auto in = d_->inputs.find(object & kIndexMask);
    if (in == d_->inputs.end()) return audio::errBadObject;
    if (a.selector != audio::processBundleID || in->second.bundle.isEmpty()) return audio::errUnknownProperty;
    *data = in->second.bundle.toUtf8();
    return 0;
  }
  if ((object & ~kIndexMask) == kAggregateBase) {
    auto it = d_->aggregates.find(object);
    if (it == d_->aggregates.end()) return audio::errBadObject;
    if (a.selector != audio::nominalSampleRate) return audio::errUnknownProperty;
    *data = bytesOf(double(it->second.rate));
    return 0;
  }
  // A tap's ID also ends up here and is rejected as a bad object.
  const auto s = d_->sinkByID(object);
  if (!s) return audio::errBadObject;
  switch (a.selector) {
    // The list is the number of streams followed by the channels of each: a stereo sink gives {1,
    // 2}, or 8 bytes, and the input side gives {0}, or 4 bytes.
    case audio::streamConfiguration: {
      const std::vector<std::uint32_t> list =
          a.scope == audio::scopeInput ? std::vector<std::uint32_t>{0u} : std::vector<std::uint32_t>{1u, s->channels};
      *data = QByteArray(reinterpret_cast<const char*>(list.data()), qsizetype(list.size() * 4));
      return 0;
    }
    case audio::objectName: *data = s->description.toUtf8(); return 0;
    // The same name that createAggregateDevice expects as "master".
    case audio::deviceUID: *data = s->name.toUtf8(); return 0;
    case audio::transportType: *data = bytesOf(s->transport); return 0;
    case audio::nominalSampleRate: *data = bytesOf(double(s->rate)); return 0;
    case audio::classID:
      *data = bytesOf(s->isCombined ? audio::aggregateDeviceClass : fourCC("adev"));
      return 0;
    case audio::virtualMainVolume:
      if (a.scope != audio::scopeOutput) return audio::errUnknownProperty;
      *data = bytesOf(s->volume);
      return 0;
    case audio::mute:
      if (a.scope != audio::scopeOutput) return audio::errUnknownProperty;
      *data = bytesOf(std::uint32_t(s->mute ? 1 : 0));
      return 0;
    default: return audio::errUnknownProperty;
  }
}

// Sends the change to the server and leaves the cache alone; the server's change event brings the
// new value in and notifies listeners.
std::int32_t PulseAudioSystem::setPropertyData(AudioObjectID object, const AudioPropertyAddress& a,
                                               const QByteArray& data) {
  const auto s = d_->sinkByID(object);
  if (!s) return audio::errBadObject;
  if (a.scope != audio::scopeOutput || data.size() != 4) return audio::errBadSize;
  // A write is done when the server says it is; on the server's own thread
  // (a listener writing back) it cannot be waited for and is only sent.
  const bool inThread = pa_threaded_mainloop_in_thread(d_->ml);
  if (!inThread) pa_threaded_mainloop_lock(d_->ml);
  Impl::Result result{d_.get()};
  // Nobody waits on the server's own thread, so the callback gets no pointer to result, which
  // would be gone from the stack by the time it ran.
  pa_context_success_cb_t acknowledged = inThread ? nullptr : Impl::onSuccess;
  void* userdata = inThread ? nullptr : &result;
  pa_operation* op = nullptr;
  if (a.selector == audio::virtualMainVolume) {
    float v = 0;
    std::memcpy(&v, data.constData(), 4);
    pa_cvolume cv;
    // 0.5 becomes 32768 on every channel, so any balance between the channels is evened out.
    // Values outside 0 to 1 are clamped.
    pa_cvolume_set(&cv, s->channels, pa_volume_t(std::clamp(v, 0.0f, 1.0f) * float(PA_VOLUME_NORM)));
    op = pa_context_set_sink_volume_by_index(d_->ctx, s->index, &cv, acknowledged, userdata);
  } else if (a.selector == audio::mute) {
    std::uint32_t v = 0;
    std::memcpy(&v, data.constData(), 4);
    op = pa_context_set_sink_mute_by_index(d_->ctx, s->index, v != 0, acknowledged, userdata);
  }
  // Any other selector sends nothing, leaves op null and ends as errNotSettable.
  bool done = op != nullptr;
  if (op && inThread) pa_operation_unref(op);
  else if (op) done = d_->wait(op) && result.success;
  if (!inThread) pa_threaded_mainloop_unlock(d_->ml);
  return done ? 0 : audio::errNotSettable;
}

// Reads the value and discards it, so the answer always agrees with getPropertyData.
bool PulseAudioSystem::hasProperty(AudioObjectID object, const AudioPropertyAddress& a) {
  QByteArray ignored;
  return getPropertyData(object, a, &ignored) == 0;
}

std::int32_t PulseAudioSystem::isPropertySettable(AudioObjectID object, const AudioPropertyAddress& a,
                                                  bool* settable) {
  // Only visible sinks can be written to, so every other kind of object is an error here.
  if (!d_->sinkByID(object)) return audio::errBadObject;
  *settable = a.scope == audio::scopeOutput &&
              (a.selector == audio::virtualMainVolume || a.selector == audio::mute);
  return 0;
}

// Listeners match by object and selector; the scope of the address is not kept.
Subscription PulseAudioSystem::addPropertyListener(AudioObjectID object, const AudioPropertyAddress& address,
                                                   AudioDispatch dispatch, std::function<void()> block) {
  std::lock_guard lock(d_->listenerLock);
  const int id = d_->nextListener++;
  d_->listeners[id] =
      std::make_shared<Impl::Listener>(Impl::Listener{object, address.selector, std::move(dispatch), std::move(block)});
  std::weak_ptr<bool> alive = d_->alive;
  Impl* d = d_.get();
  return Subscription([d, alive, id] {
    // The system and its listeners are already gone, so there is nothing to erase.
    if (!alive.lock()) return;
    std::lock_guard l(d->listenerLock);
    d->listeners.erase(id);
  });
}

// Only records the description. Streams are left alone until a device using the tap is started.
std::int32_t PulseAudioSystem::createProcessTap(const ProcessTapDescription& description, AudioObjectID* tap) {
  if (!description.global && description.processes.empty()) return audio::errBadObject;
  const AudioObjectID id = kTapBase + d_->nextTap++;
  d_->taps[id] = Impl::Tap{description};
  *tap = id;
  return 0;
}

std::int32_t PulseAudioSystem::destroyProcessTap(AudioObjectID tap) {
  return d_->taps.erase(tap) ? 0 : audio::errBadObject;
}

std::int32_t PulseAudioSystem::createAggregateDevice(const QVariantMap& description, AudioObjectID* device) {
  // A missing key or an empty list yields an empty string at the end of the chain, not an error.
  const QString tapUID = description.value(QStringLiteral("taps")).toList().value(0).toMap().value(QStringLiteral("uid")).toString();
  auto tap = std::find_if(d_->taps.begin(), d_->taps.end(), [&](const auto& t) {
    return t.second.description.uuid.toString(QUuid::WithoutBraces).compare(tapUID, Qt::CaseInsensitive) == 0;
  });
  const auto master = d_->sinkByName(description.value(QStringLiteral("master")).toString());
  if (tap == d_->taps.end() || !master) return audio::errBadObject;
  Impl::Aggregate agg;
  agg.tap = tap->first;
  agg.master = master->name;
  agg.rate = master->rate;
  // Only a tap on chosen processes that also mutes them takes their sound over. A global or
  // unmuted tap listens and leaves the routing as it is.
  agg.plays = !tap->second.description.global && tap->second.description.muteBehavior != TapMuteBehavior::unmuted;
  if (!agg.plays) {
    // PulseAudio gives each sink a source named after it with ".monitor" added, which carries what
    // the sink plays.
    agg.source = master->name + QStringLiteral(".monitor");
  } else {
    // The prefix marks the sink as private, and 12 random hex digits keep several devices apart.
    agg.nullSink = QString::fromUtf8(privateSinkPrefix) + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // The label goes between quotes in the module arguments, where a quote of its own would end
    // the value early.
    const QString label = description.value(QStringLiteral("name")).toString().remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    // The null sink runs at the master's rate. The restore_sink property stays with the sink on
    // the server, so that a later run can put streams back after this one ended abruptly.
    const QString args = QStringLiteral("sink_name=%1 rate=%2 channels=2 format=float32le "
                                        "sink_properties=\"device.description='%3' zazur.restore_sink='%4'\"")
                             .arg(agg.nullSink)
                             .arg(agg.rate)
                             .arg(label, agg.master);
    pa_threaded_mainloop_lock(d_->ml);
    Impl::Result r{d_.get()};
    const bool loaded = d_->wait(pa_context_load_module(d_->ctx, "module-null-sink", args.toUtf8().constData(),
                                                        Impl::onIndex, &r)) &&
                        r.success;
    if (loaded) d_->roundTrip();
    pa_threaded_mainloop_unlock(d_->ml);
    if (!loaded) return kServerFailed;
    // The index names the module, not the sink, and is needed for unloading; the sink itself is
    // addressed by name.
    agg.module = r.index;
    agg.source = agg.nullSink + QStringLiteral(".monitor");
  }
  const AudioObjectID id = kAggregateBase + d_->nextAggregate++;
  d_->aggregates[id] = agg;
  *device = id;
  return 0;
}

std::int32_t PulseAudioSystem::destroyAggregateDevice(AudioObjectID device) {
  auto it = d_->aggregates.find(device);
  if (it == d_->aggregates.end()) return audio::errBadObject;
  // stopDevice clears the running pointer but erases no procedure, so the loop stays valid. It
  // also moves the streams back while the null sink still exists.
  for (auto& [id, proc] : d_->procs)
    if (proc.device == device && proc.running) stopDevice(device, id);
  if (it->second.module != PA_INVALID_INDEX) {
    pa_threaded_mainloop_lock(d_->ml);
    d_->unloadModule(it->second.module);
    pa_threaded_mainloop_unlock(d_->ml);
  }
  d_->aggregates.erase(it);
  return 0;
}

std::int32_t PulseAudioSystem::createIOProc(AudioObjectID device, AudioDispatch dispatch, AudioIOBlock block,
                                            AudioIOProcID* proc) {
  if (!d_->aggregates.contains(device)) return audio::errBadObject;
  const AudioIOProcID id = d_->nextProc++;
  d_->procs[id] = Impl::Proc{device, std::move(dispatch), std::make_shared<AudioIOBlock>(std::move(block)), nullptr};
  *proc = id;
  return 0;
}

// Closes the procedure's own streams without moving any player back; that is stopDevice's part, so
// stopDevice comes first.
std::int32_t PulseAudioSystem::destroyIOProc(AudioObjectID device, AudioIOProcID proc) {
  auto it = d_->procs.find(proc);
  if (it == d_->procs.end() || it->second.device != device) return audio::errBadObject;
  d_->stopRunning(it->second);
  d_->procs.erase(it);
  return 0;
}

// Opens the record stream, then the playback stream, and moves the players last, so that a failure
// on the way leaves them where they were.
std::int32_t PulseAudioSystem::startDevice(AudioObjectID device, AudioIOProcID proc) {
  auto p = d_->procs.find(proc);
  auto agg = d_->aggregates.find(device);
  if (p == d_->procs.end() || agg == d_->aggregates.end() || p->second.device != device) return audio::errBadObject;
  // Starting a running procedure again succeeds and changes nothing.
  if (p->second.running) return 0;
  Impl::Aggregate& a = agg->second;
  auto running = std::make_shared<Running>();
  running->ml = d_->ml;
  running->dispatch = p->second.dispatch;
  running->block = p->second.block;
  running->keepAlive = d_->connection;

  const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, a.rate, 2};
  // At 48000 Hz, 10 ms are 480 frames of 8 bytes, or 3840 bytes.
  const std::uint32_t tenMs = std::uint32_t(pa_usec_to_bytes(10'000, &format));
  pa_threaded_mainloop_lock(d_->ml);
  // Waits until the stream is usable or has failed. The callback is set after connecting, but the
  // lock is held throughout, so no state change slips by.
  auto ready = [this](pa_stream* s) {
    pa_stream_set_state_callback(
        s, [](pa_stream*, void* ml) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(ml), 0); },
        d_->ml);
    pa_stream_state_t st;
    while ((st = pa_stream_get_state(s)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(st)) pa_threaded_mainloop_wait(d_->ml);
    return st == PA_STREAM_READY;
  };
  bool ok = true;
  running->record = pa_stream_new(d_->ctx, "Zazur capture", &format, nullptr);
  if (running->record) {
    // The last field is the fragment size, so the recording arrives in pieces of about 10 ms; -1
    // leaves the others to the server.
    pa_buffer_attr attr{std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1), tenMs};
    pa_stream_set_read_callback(running->record, Running::onRead, running.get());
    ok = pa_stream_connect_record(running->record, a.source.toUtf8().constData(), &attr, PA_STREAM_ADJUST_LATENCY) == 0 &&
         ready(running->record);
  } else {
    ok = false;
  }
  if (ok && !a.nullSink.isEmpty()) {
    // A fresh null sink renders its first, idle block at the longest latency
    // (seconds); suspending and resuming it starts it over at the short one
    // the capture asks for.
    const QByteArray sink = a.nullSink.toUtf8();
    for (int suspend : {1, 0}) {
      Impl::Result r{d_.get()};
      d_->wait(pa_context_suspend_sink_by_name(d_->ctx, sink.constData(), suspend, Impl::onSuccess, &r));
    }
  }
  if (ok && a.plays) {
    running->playback = pa_stream_new(d_->ctx, "Zazur EQ", &format, nullptr);
    // The second field is the target length: about 60 ms of sound, or 23040 bytes at 48000 Hz, is
    // kept queued to bridge uneven cycles.
    pa_buffer_attr attr{std::uint32_t(-1), 6 * tenMs, std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1)};
    ok = running->playback &&
         pa_stream_connect_playback(running->playback, a.master.toUtf8().constData(), &attr, PA_STREAM_ADJUST_LATENCY,
                                    nullptr, nullptr) == 0 &&
         ready(running->playback);
  }
  pa_threaded_mainloop_unlock(d_->ml);
  // Stored even after a failure, so that stopRunning can close whichever streams were opened.
  p->second.running = running;
  if (!ok) {
    d_->stopRunning(p->second);
    return kServerFailed;
  }
  if (a.plays) {
    // Muted while tapped: the streams now play only through the device.
    const ProcessTapDescription& tap = d_->taps[a.tap].description;
    // Gathered first, because moveInput waits for the server while cacheLock must be free.
    std::map<std::uint32_t, QString> originals;
    {
      std::lock_guard lock(d_->cacheLock);
      for (AudioObjectID process : tap.processes) {
        auto in = d_->inputs.find(process & kIndexMask);
        // A stream that ended since the tap was made is skipped, and the others are still taken.
        if ((process & ~kIndexMask) != kInputBase || in == d_->inputs.end()) continue;
        auto s = d_->sinks.find(in->second.sink);
        if (s != d_->sinks.end()) originals[in->first] = s->second.name;
      }
    }
    // Read before the moves; restoreMoved compares against it to tell streams that followed the
    // default from those on a chosen output.
    if (const auto current = d_->defaultOutput()) a.defaultAtMove = current->name;
    pa_threaded_mainloop_lock(d_->ml);
    // Only moves the server confirmed are remembered, so stopping does not touch the others.
    for (auto& [input, original] : originals)
      if (d_->moveInput(input, a.nullSink)) a.moved[input] = original;
    d_->roundTrip();
    pa_threaded_mainloop_unlock(d_->ml);
  }
  return 0;
}

// For a procedure that is not running this still succeeds.
std::int32_t PulseAudioSystem::stopDevice(AudioObjectID device, AudioIOProcID proc) {
  auto p = d_->procs.find(proc);
  auto agg = d_->aggregates.find(device);
  if (p == d_->procs.end() || agg == d_->aggregates.end() || p->second.device != device) return audio::errBadObject;
  pa_threaded_mainloop_lock(d_->ml);
  // The players go back before the device's streams close; the other way round they would play
  // into a null sink that nobody hears.
  d_->restoreMoved(agg->second);
  d_->roundTrip();
  pa_threaded_mainloop_unlock(d_->ml);
  d_->stopRunning(p->second);
  return 0;
}

}  // namespace zazur::platform
