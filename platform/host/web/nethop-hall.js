// The hall of fame, when the page is served by nethop-server (its api/info answers; from a
// plain static host nothing here shows): a "Send to the hall of fame" button after a game
// whose score entered a table, and for a kept replay played from a link or a dropped file;
// the server's boards beside Best games, each entry with a "watch" link that plays it as a
// share link does; and what this browser sent, waiting, proved or refused with the reason.
// Names and reasons are the senders' text: they only ever go into the page as text.
'use strict';
(function () {
  const SENT_KEY = 'nethop-hall-sent';
  const REPLAY_PREFIX = '#replay=';
  const LINK_MAX = 2000000;
  const POLL_MS = 2000;
  const api = path => new URL('api/' + path, location.href.split('#')[0]).href;
  const hall = { on: false, info: null, seen: null, offer: null, polling: null, box: null };

  function element(tag, text) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // ---- Replays as share links (the page's own form: deflate-raw, then base64url) --------

  function base64url(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  async function linkOf(text) {
    const packed = new Blob([new TextEncoder().encode(text)]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    const data = base64url(new Uint8Array(await new Response(packed).arrayBuffer()));
    return location.origin + location.pathname + REPLAY_PREFIX + data;
  }

  async function textOfLink(data) {
    const binary = atob(data.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - data.length % 4) % 4));
    const bytes = Uint8Array.from(binary, c => c.charCodeAt(0));
    const unpacked = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
    return new TextDecoder().decode(await new Response(unpacked).arrayBuffer());
  }

  // What a replay claims, in words ("wave 1, 5 lives: Ann 15 (wave 2)"), or null when it
  // claims no entry.
  function claimOf(text) {
    const lines = text.split('\n', 2).map(l => l.replace(/\r$/, ''));
    for (const line of lines) {
      let m = /^# nethop high score: start wave (\d+), lives (\d+); score (\d+), wave (\d+), name "(.*)"$/.exec(line);
      if (m) return 'wave ' + m[1] + ', ' + m[2] + (m[2] === '1' ? ' life' : ' lives') + ': ' + m[5] + ' ' + m[3] + ' (wave ' + m[4] + ')';
      m = /^# nethop replay, saved .*; last game: score (\d+), wave (\d+), name "(.*)"$/.exec(line);
      if (m) return m[3] + ' ' + m[1] + ' (wave ' + m[2] + ')';
    }
    return null;
  }

  // ---- What this browser sent ---------------------------------------------------------

  function sentList() {
    try {
      const list = JSON.parse(localStorage.getItem(SENT_KEY) || '[]');
      return Array.isArray(list) ? list : [];
    } catch (e) {
      return [];
    }
  }

  function sentKeep(list) {
    try {
      localStorage.setItem(SENT_KEY, JSON.stringify(list.slice(-50)));
    } catch (e) {
      // no storage: the list lasts as long as the page
    }
    hall.sent = list;
  }

  function sentShow() {
    const list = hall.sent || sentList();
    const box = hall.box.sent;
    box.textContent = '';
    hall.box.sentTitle.hidden = list.length === 0;
    for (const s of list.slice().reverse()) {
      const item = element('li', s.what + ': ');
      const state = element('span', s.status + (s.reason ? ': ' + s.reason : ''));
      state.className = 'hall-' + s.status;
      item.append(state);
      box.append(item);
    }
  }

  // Ask again about what waits, every few seconds while anything does.
  function sentPoll() {
    hall.polling = null;
    const list = hall.sent || sentList();
    const waiting = list.filter(s => s.status === 'waiting' && s.id);
    if (waiting.length === 0) return;
    Promise.all(waiting.map(s => fetch(api('scores/' + s.id)).then(r => r.ok ? r.json() : null).catch(() => null)))
      .then(answers => {
        let changed = false, proved = false;
        answers.forEach((a, i) => {
          if (!a || a.status === 'waiting') return;
          waiting[i].status = a.status;
          waiting[i].reason = a.reason || '';
          changed = true;
          proved = proved || a.status === 'proved';
        });
        if (changed) {
          sentKeep(list);
          sentShow();
        }
        if (proved) boardsShow();
        if (list.some(s => s.status === 'waiting' && s.id)) hall.polling = setTimeout(sentPoll, POLL_MS);
      });
  }

  function send(text) {
    const what = claimOf(text) || 'a replay';
    hall.box.button.disabled = true;
    fetch(api('scores'), { method: 'POST', body: text, headers: { 'Content-Type': 'text/plain' } })
      .then(r => r.json().then(body => ({ status: r.status, body, retry: r.headers.get('Retry-After') })))
      .then(({ status, body, retry }) => {
        if (status === 429) {
          hall.box.note.textContent = 'The hall takes no more from here for now: try again in ' + (retry || body.retry_after) + ' s.';
          hall.box.button.disabled = false;
          return;
        }
        const list = (hall.sent || sentList()).filter(s => !s.id || s.id !== body.id);
        list.push(body.id ? { id: body.id, what, status: body.status, reason: body.reason || '' }
                          : { id: null, what, status: 'refused', reason: body.error || 'HTTP ' + status });
        sentKeep(list);
        sentShow();
        hall.box.send.hidden = true;
        hall.box.note.textContent = '';
        if (!hall.polling) hall.polling = setTimeout(sentPoll, 200);
      })
      .catch(error => {
        hall.box.note.textContent = 'Could not send it: ' + error.message;
        hall.box.button.disabled = false;
      });
  }

  function offer(text) {
    const what = claimOf(text);
    if (!what) return;
    hall.offer = text;
    hall.box.button.disabled = false;
    hall.box.note.textContent = what;
    hall.box.send.hidden = false;
  }

  // ---- The boards ----------------------------------------------------------------------

  function boardsShow() {
    const tables = [];
    for (let wave = 1; wave <= 3; wave++)
      for (let lives = 5; lives >= 1; lives--) tables.push([wave, lives]);
    Promise.all(tables.map(([wave, lives]) =>
      fetch(api('scores?wave=' + wave + '&lives=' + lives)).then(r => r.ok ? r.json() : null).catch(() => null)))
      .then(boards => {
        const box = hall.box.list;
        box.textContent = '';
        let entries = 0;
        boards.forEach((board, i) => {
          if (!board || !board.entries || board.entries.length === 0) return;
          const [wave, lives] = tables[i];
          const list = element('ol');
          box.append(element('p', 'Wave ' + wave + ', ' + lives + (lives > 1 ? ' lives' : ' life')), list);
          for (const e of board.entries) {
            entries++;
            const item = element('li', e.name + ' ' + e.score + ' (wave ' + e.wave + ', ' + String(e.when).slice(0, 10) + ') ');
            const link = element('a', 'watch');
            link.target = '_blank';
            link.rel = 'noopener';
            link.dataset.id = e.id;
            item.append(link);
            list.append(item);
            fetch(api('scores/' + e.id)).then(r => r.json()).then(s => linkOf(s.replay)).then(address => {
              if (address.length <= LINK_MAX) link.href = address;
              else link.replaceWith('(too long for a link)');
            }).catch(() => link.remove());
          }
        });
        if (entries === 0) box.append(element('p', 'No proved games yet.'));
        hall.boardsShown = (hall.boardsShown || 0) + 1;
      });
  }

  // ---- The page's side -----------------------------------------------------------------

  function build() {
    const details = element('details');
    details.id = 'hall';
    details.open = true;
    details.append(element('summary', 'Hall of fame'));
    const sendLine = element('p');
    sendLine.id = 'hallSend';
    sendLine.hidden = true;
    const button = element('button', 'Send to the hall of fame');
    button.type = 'button';
    button.id = 'hallButton';
    const note = element('span');
    note.id = 'hallNote';
    sendLine.append(button, ' ', note);
    const list = element('div');
    list.id = 'hallList';
    const sentTitle = element('p', 'Sent from this browser:');
    sentTitle.hidden = true;
    const sent = element('ul');
    sent.id = 'hallSent';
    details.append(sendLine, list, sentTitle, sent);
    const best = document.getElementById('best');
    best.parentNode.insertBefore(details, best.nextSibling);
    button.addEventListener('click', () => {
      if (hall.offer) send(hall.offer);
    });
    hall.box = { details, send: sendLine, button, note, list, sentTitle, sent };
  }

  // Called by the page when its folder's files change (nethop-page.js, the best games): a
  // kept replay not there before is a game whose score just entered a table.
  function filesChanged(FS, folder) {
    let texts = [];
    try {
      texts = FS.readdir(folder).filter(n => /^HI\d\d-\d\d\.RPL$/.test(n))
        .map(n => new TextDecoder().decode(FS.readFile(folder + '/' + n)));
    } catch (e) {
      return;
    }
    if (hall.seen === null) {
      hall.seen = new Set(texts);  // the games kept before this visit
      return;
    }
    for (const text of texts) {
      if (hall.seen.has(text)) continue;
      hall.seen.add(text);
      if (hall.on) offer(text);
      else hall.pending = text;
    }
  }
  window.nethopHall = { filesChanged };

  // Loaded once the server answered (index.html); the page may have started meanwhile:
  // the kept games already in its folder are the ones made before this visit.
  if (window.Module && window.Module.FS && window.nethopStats && window.nethopStats.retrace > 0)
    filesChanged(window.Module.FS, '/dos');

  fetch(api('info'), { cache: 'no-store' }).then(r => {
    if (!r.ok || !/json/.test(r.headers.get('Content-Type') || '')) throw new Error('no hall here');
    return r.json();
  }).then(info => {
    if (typeof info.rules !== 'number') return;
    hall.info = info;
    hall.on = true;
    build();
    hall.sent = sentList();
    sentShow();
    boardsShow();
    sentPoll();
    if (hall.pending) offer(hall.pending);
    // A kept replay played from a link or a dropped file can be sent as it is.
    if (location.hash.startsWith(REPLAY_PREFIX))
      textOfLink(location.hash.slice(REPLAY_PREFIX.length)).then(offer).catch(() => {});
  }).catch(() => {
    // A static host: the page shows no hall.
  });
})();
