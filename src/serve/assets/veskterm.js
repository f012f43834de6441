// veskterm's web view: the live traffic (Server-Sent Events), and the map.
// Every text from the program reaches the page through textContent: received
// bytes are never markup.
'use strict';

(function () {
  const MaxShown = 2000;     // lines kept on the live page
  const MaxWaiting = 5000;   // lines kept while paused

  function classesOf(attr) {
    return 'f' + (attr & 15) + ' b' + ((attr >> 4) & 7) + ((attr & 128) ? ' k' : '');
  }

  function spansInto(element, runs) {
    for (const run of runs) {
      const span = document.createElement('span');
      span.className = classesOf(run[0]);
      span.textContent = run[1];
      element.appendChild(span);
    }
  }

  // --- the live traffic --------------------------------------------------------
  function live() {
    const traffic = document.getElementById('traffic');
    const status = document.getElementById('status');
    const pauseButton = document.getElementById('pause');
    const filterInput = document.getElementById('filter');
    const state = document.getElementById('state');
    let paused = false;
    let waiting = [];
    let filter = '';

    function matches(group) {
      return filter === '' || group.textContent.toUpperCase().includes(filter);
    }

    function applyFilter(group) {
      if (group.classList.contains('frame')) group.classList.toggle('hidden', !matches(group));
      else group.classList.toggle('hidden', filter !== '');
    }

    function trim() {
      while (traffic.childElementCount > MaxShown) traffic.removeChild(traffic.firstElementChild);
    }

    function atBottom() {
      return traffic.scrollHeight - traffic.scrollTop - traffic.clientHeight < 40;
    }

    // A line goes into the group of its frame; lines between frames stand alone.
    function show(line) {
      const div = document.createElement('div');
      div.className = 'line';
      spansInto(div, line.r);
      const last = traffic.lastElementChild;
      if (line.f > 0 && last && last.classList.contains('frame') && last.dataset.frame === String(line.f)) {
        last.appendChild(div);
        applyFilter(last);
        return;
      }
      let group = div;
      if (line.f > 0) {
        group = document.createElement('div');
        group.className = 'frame';
        group.dataset.frame = String(line.f);
        group.appendChild(div);
      }
      traffic.appendChild(group);
      applyFilter(group);
    }

    function showAll(lines) {
      const follow = atBottom();
      for (const line of lines) show(line);
      trim();
      if (follow) traffic.scrollTop = traffic.scrollHeight;
    }

    function note(text) {
      const div = document.createElement('div');
      div.className = 'line lost';
      div.textContent = text;
      traffic.appendChild(div);
    }

    function showState(text) {
      state.textContent = text + (paused ? ' \u2013 angehalten, ' + waiting.length + ' Zeilen warten' : '');
    }

    pauseButton.addEventListener('click', function () {
      paused = !paused;
      pauseButton.textContent = paused ? 'Weiter' : 'Pause';
      if (!paused) {
        showAll(waiting);
        waiting = [];
      }
      showState(source.readyState === EventSource.OPEN ? 'verbunden' : 'getrennt');
    });

    filterInput.addEventListener('input', function () {
      filter = filterInput.value.trim().toUpperCase();
      for (const group of traffic.children) applyFilter(group);
    });

    traffic.scrollTop = traffic.scrollHeight;
    const source = new EventSource('/events?from=' + encodeURIComponent(traffic.dataset.next || '0'));
    source.onopen = function () { showState('verbunden'); };
    source.onerror = function () { showState('getrennt'); };
    source.onmessage = function (event) {
      const line = JSON.parse(event.data);
      if (paused) {
        waiting.push(line);
        if (waiting.length > MaxWaiting) waiting.shift();
        showState('verbunden');
        return;
      }
      showAll([line]);
    };
    source.addEventListener('status', function (event) {
      const rows = JSON.parse(event.data);
      const divs = [];
      for (const runs of rows) {
        const row = document.createElement('div');
        row.className = 'row';
        spansInto(row, runs);
        divs.push(row);
      }
      status.replaceChildren(...divs);
    });
    source.addEventListener('lost', function (event) {
      note('\u2026 ' + Number(event.data) + ' Zeilen verpasst (zu langsam gelesen)');
    });
    window.vesk = { source: source };
  }

  // --- the map -------------------------------------------------------------------
  function map() {
    const element = document.getElementById('map');
    const qth = element.dataset.qth ? element.dataset.qth.split(',').map(Number) : null;
    const view = L.map(element, { attributionControl: !!element.dataset.tiles, worldCopyJump: true });
    view.setView(qth || [51, 10], qth ? 8 : 5);
    if (element.dataset.tiles) {
      // The attribution is shown as text: Leaflet would read it as markup.
      const text = document.createElement('span');
      text.textContent = element.dataset.attribution || '';
      L.tileLayer(element.dataset.tiles, { attribution: text.innerHTML, maxZoom: 19 }).addTo(view);
      view.attributionControl.setPrefix(false);
    }

    // The graticule: lines every 10, 5, 1 or 0.5 degrees by the zoom.
    const graticule = L.layerGroup().addTo(view);
    function drawGraticule() {
      graticule.clearLayers();
      const zoom = view.getZoom();
      const step = zoom < 4 ? 10 : zoom < 6 ? 5 : zoom < 9 ? 1 : 0.5;
      const style = { color: '#506070', weight: 1, interactive: false };
      for (let lat = -80; lat <= 80; lat += step) L.polyline([[lat, -180], [lat, 180]], style).addTo(graticule);
      for (let lon = -180; lon <= 180; lon += step) L.polyline([[-85, lon], [85, lon]], style).addTo(graticule);
    }
    view.on('zoomend', drawGraticule);
    drawGraticule();

    if (qth) {
      L.marker(qth, {
        icon: L.divIcon({ className: 'vesk-qth', iconSize: [12, 12] }),
        title: 'QTH',
      }).addTo(view);
    }

    const markers = new Map();
    function popupOf(station) {
      const box = document.createElement('div');
      box.className = 'vesk-popup';
      const call = document.createElement('div');
      call.className = 'call';
      call.textContent = station.call;
      box.appendChild(call);
      const path = document.createElement('div');
      path.textContent = station.path.length === 0 ? 'direkt'
        : 'via ' + station.path.map(function (d) { return d.call + (d.repeated ? '*' : ''); }).join(',');
      box.appendChild(path);
      const heard = document.createElement('div');
      heard.textContent = 'zuletzt ' + station.last_heard + (station.position.symbol_name ? ', ' + station.position.symbol_name : '');
      box.appendChild(heard);
      if (station.packet !== null) {
        const packet = document.createElement('div');
        packet.className = 'packet';
        packet.textContent = station.packet;
        box.appendChild(packet);
      }
      return box;
    }
    function iconOf(station) {
      const symbol = document.createElement('div');
      symbol.textContent = station.position.symbol_code;
      symbol.title = station.call;
      return L.divIcon({
        html: symbol,
        className: 'vesk-marker' + (station.position.symbol_table === '/' ? '' : ' alternate'),
        iconSize: [20, 20],
      });
    }
    function place(stations) {
      for (const station of stations) {
        if (!station.position) continue;
        const at = [station.position.lat, station.position.lon];
        let marker = markers.get(station.call);
        if (!marker) {
          marker = L.marker(at, { icon: iconOf(station), title: station.call }).addTo(view);
          markers.set(station.call, marker);
        } else {
          marker.setLatLng(at);
          marker.setIcon(iconOf(station));
        }
        marker.bindPopup(popupOf(station));
      }
    }
    // The first stations found: the view takes them in, with the QTH.
    let fitted = false;
    function fit() {
      if (fitted || markers.size === 0) return;
      fitted = true;
      const points = [...markers.values()].map(function (m) { return m.getLatLng(); });
      if (qth) points.push(L.latLng(qth[0], qth[1]));
      view.fitBounds(L.latLngBounds(points), { padding: [30, 30], maxZoom: 10 });
    }
    function load() {
      fetch('/api/stations', { cache: 'no-store' })
        .then(function (r) { return r.json(); })
        .then(function (data) { place(data.stations); fit(); })
        .catch(function () {});
    }
    load();
    setInterval(load, 30000);
    window.vesk = { map: view, markers: markers };
  }

  document.addEventListener('DOMContentLoaded', function () {
    const page = document.body.dataset.page;
    if (page === 'live') live();
    if (page === 'map') map();
  });
})();
