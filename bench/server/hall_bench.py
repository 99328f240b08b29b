#!/usr/bin/env python3
"""The hall of fame's figures, on the loopback, bounded in count and time:
board reads a second and their latency (wrk, 64 connections), whole-game proofs a second
and the time from sending to "proved" at a steady load, the server's memory after 100,000
submissions and the database's size per entry.

    bench/server/hall_bench.py [BUILD] [--db=postgresql://...] [--part=reads,proofs,memory] [--count=N]
                               [--steady=R] [--nethop=PATH]

--count: the submissions of the memory part (100,000); --steady: the proofs part sends only
the steady load, at R a second; --nethop: the program that proves (default: the build's),
such as one built with -DNETHOP_WINDOW=OFF, which loads 8 libraries instead of 55.

The PostgreSQL database must be empty (a fresh one for each run). wrk comes with
scripts/setup.sh.
"""
import http.client, json, os, re, shutil, signal, statistics, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
args = [a for a in sys.argv[1:] if not a.startswith("--")]
opts = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--") and "=" in a)
BUILD = os.path.abspath(args[0] if args else os.path.join(ROOT, "build"))
PARTS = opts.get("part", "reads,proofs,memory").split(",")
DB = opts.get("db", "")
NETHOP = os.path.join(BUILD, "nethop")
SERVER = os.path.join(BUILD, "nethop-server")


def kept_replay(folder):
    """The whole game of one_game.txt (start to game over, score 15), kept by the program."""
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(ROOT, "tests/host/replays/one_game.txt"), folder)
    subprocess.run([NETHOP, "--headless", "--script=one_game.txt"], cwd=folder, check=True,
                   stderr=subprocess.DEVNULL)
    return open(os.path.join(folder, "HI01-01.RPL")).read()


class Server:
    def __init__(self, folder, *more):
        db = DB or os.path.join(folder, "hall.sqlite")
        self.log = open(os.path.join(folder, "server.log"), "ab")
        prover = ["--nethop=" + opts["nethop"]] if "nethop" in opts else []
        self.proc = subprocess.Popen([SERVER, "--listen=127.0.0.1:0", "--db=" + db, "--site=",
                                      "--per-minute=1000000", *prover, *more],
                                     cwd=folder, stdout=subprocess.PIPE, stderr=self.log)
        line = self.proc.stdout.readline().decode()
        self.port = int(re.search(r"127\.0\.0\.1:(\d+)", line).group(1))
        self.db = db

    def call(self, method, path, body=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        c.request(method, path, body=body)
        r = c.getresponse()
        data = json.loads(r.read())
        c.close()
        return r.status, data

    def memory(self):
        status = open("/proc/%d/status" % self.proc.pid).read()
        return {k: re.search(k + r":\s+(\d+) kB", status).group(1) for k in ("VmRSS", "VmHWM")}

    def children_cpu(self):
        """CPU seconds of the proofs this server has run and reaped (cutime + cstime)."""
        fields = open("/proc/%d/stat" % self.proc.pid).read().rsplit(")", 1)[1].split()
        return (int(fields[13]) + int(fields[14])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=60)


def wait_decided(server, ids, limit=600):
    """Poll until every id is decided; the time each was first seen decided. The queue is
    proved oldest first, so each round asks in sending order and stops at the first still
    waiting: the polling itself stays a few requests a round, not a load of its own."""
    seen, end = {}, time.time() + limit
    while len(seen) < len(ids) and time.time() < end:
        for i in ids:
            if i in seen:
                continue
            if server.call("GET", "/api/scores/" + i)[1]["status"] == "waiting":
                break
            seen[i] = time.time()
        time.sleep(0.05)
    return seen


def reads(folder, replay):
    server = Server(folder)
    ids = [server.call("POST", "/api/scores", replay + "# n %d\n" % n)[1]["id"] for n in range(10)]
    wait_decided(server, ids)
    out = subprocess.run(["wrk", "-t2", "-c64", "-d10s", "--latency",
                          "http://127.0.0.1:%d/api/scores?wave=1&lives=5" % server.port],
                         capture_output=True, text=True, timeout=60).stdout
    server.stop()
    print("Board reads (wrk -t2 -c64 -d10s, GET /api/scores?wave=1&lives=5, ten entries):")
    print("\n".join("  " + l for l in out.splitlines()
                    if re.search(r"Requests/sec|Latency|50%|90%|99%|requests in", l)))


def proofs(folder, replay):
    measured = {}
    for workers in (2, 3, 4) if "steady" not in opts else ():
        server = Server(folder, "--workers=%d" % workers)
        base = len(os.listdir(folder))
        start = time.time()
        sent = {}
        for n in range(200):
            status, answer = server.call("POST", "/api/scores", replay + "# w%d %d\n" % (workers, n))
            sent[answer["id"]] = time.time()
        posted = time.time() - start
        seen = wait_decided(server, list(sent))
        elapsed = max(seen.values()) - start
        states = [server.call("GET", "/api/scores/" + i)[1]["status"] for i in sent]
        cpu = server.children_cpu()
        print("Proofs, %d workers: 200 whole games sent in %.2f s, all decided %.2f s after the "
              "first was sent: %.1f proofs a second (%d proved); %.1f ms of CPU a proof, so "
              "%d cores could prove %.0f a second"
              % (workers, posted, elapsed, 200 / elapsed, states.count("proved"), cpu / 200 * 1000,
                 os.cpu_count(), os.cpu_count() * 200 / cpu))
        measured[workers] = 200 / elapsed
        server.stop()
    # A steady load at 60% of the rate just measured with the default workers (one a
    # core): the time from sending to "proved" when the queue does not grow.
    server = Server(folder)
    rate = float(opts.get("steady", 0)) or round(0.6 * measured[min(os.cpu_count(), 4)], 1)
    latencies, sent, order = [], {}, []

    def sender():
        t0 = time.time()
        for n in range(150):
            time.sleep(max(0, t0 + n / rate - time.time()))
            answer = server.call("POST", "/api/scores", replay + "# steady %d\n" % n)[1]
            sent[answer["id"]] = time.time()
            order.append(answer["id"])

    import threading
    sending = threading.Thread(target=sender)
    sending.start()
    # Polled while they are sent: each is seen decided within a round of it.
    seen, deadline = {}, time.time() + 600
    while (sending.is_alive() or len(seen) < len(order)) and time.time() < deadline:
        seen.update(wait_decided(server, [i for i in list(order) if i not in seen], limit=0.01))
        time.sleep(0.05)
    sending.join()
    latencies = sorted(seen[i] - sent[i] for i in sent)
    print("Sending to proved at %.1f whole games a second (150 sent, polled every 50 ms): "
          "median %.2f s, 95th percentile %.2f s, most %.2f s"
          % (rate, statistics.median(latencies), latencies[int(len(latencies) * 0.95) - 1], latencies[-1]))
    server.stop()


def memory(folder, replay):
    count = int(opts.get("count", "100000"))
    server = Server(folder, "--workers=1")
    before = server.memory()
    t0 = time.time()

    def sender(part):
        c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=60)
        for n in range(part, count, 4):
            c.request("POST", "/api/scores", body=replay + "# memory %d\n" % n)
            r = c.getresponse()
            r.read()
            if r.status != 202:
                raise SystemExit("POST answered %d" % r.status)
        c.close()

    import threading
    threads = [threading.Thread(target=sender, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took = time.time() - t0
    after = server.memory()
    server.stop()
    print("Memory: %d submissions sent in %.0f s (%.0f a second, 4 connections, one worker "
          "proving meanwhile); server RSS %s kB at start, %s kB after, peak %s kB"
          % (count, took, count / took, before["VmRSS"], after["VmRSS"], after["VmHWM"]))
    if not DB:
        import sqlite3
        db = sqlite3.connect(server.db)
        rows, proved = db.execute("SELECT count(*), sum(status = 'proved') FROM submissions").fetchone()
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        db.close()
        size = os.path.getsize(server.db)
        print("Database: %d submissions (%d proved) in %.1f MB, %.0f bytes each (a replay is %d bytes)"
              % (rows, proved, size / 1e6, size / rows, len(replay)))


def main():
    folder = tempfile.mkdtemp(prefix="nethop-hall-bench-", dir=BUILD)
    try:
        replay = kept_replay(os.path.join(folder, "game"))
        for part in PARTS:
            work = os.path.join(folder, part)
            os.makedirs(work)
            globals()[part](work, replay)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


main()
