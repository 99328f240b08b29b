// The hall of fame: the HTTP API and the page on one port, and the workers that prove the
// waiting replays. Everything it keeps is in the board's database; the server itself holds
// only connections and the proofs running now.
#pragma once

#include <cstddef>
#include <string>

#include "server/prover.h"

struct HallOptions {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string db = "hall.sqlite";
    std::string site;            // the built page's folder; empty serves the API alone
    std::string nethop;          // the program that proves
    unsigned workers = 0;        // proofs at a time; 0 for one a core
    size_t body_max = 64 * 1024; // the largest replay taken
    unsigned per_minute = 30;    // submissions from one address in a minute
    unsigned threads = 96;       // connections served at once
    unsigned connections = 16;   // database connections for the requests
    ProofLimits proof;
};

// Serve until SIGINT or SIGTERM: 0 then, 1 when it cannot start (said on standard error).
int hall_serve(const HallOptions& options);
