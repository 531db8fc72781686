(function () {
  'use strict';
  var data;  // the rows and names, once read

  // The rows stand in the page as JSON, or packed as gzip in base64.
  function readData(element) {
    if (element.dataset.encoding !== 'gzip-base64') return Promise.resolve(JSON.parse(element.textContent));
    var text = atob(element.textContent.trim()), bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    var stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Response(stream).text().then(JSON.parse);
  }

  function escapeText(text) {
    return String(text).replace(/[&<>"]/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c];
    });
  }
  // "12 Pump housing" where the store names the id, "12" where not.
  function label(kind, id) {
    var name = data.names[kind][id];
    return name ? id + ' ' + name : String(id);
  }
  function fixed(value, decimals) {
    if (value === null) return 'n/a';
    return Math.abs(value) >= 1e15 ? String(value) : value.toFixed(decimals);
  }
  function duration(seconds) {
    var sign = seconds < 0 ? '-' : '', span = Math.abs(seconds), text = '';
    var hours = Math.floor(span / 3600), minutes = Math.floor(span % 3600 / 60), rest = span % 60;
    if (hours > 0) text += hours + 'h';
    if (minutes > 0) text += minutes + 'm';
    if (rest > 0 || span === 0) text += rest + 's';
    return sign + text;
  }
  // An interval start, given by its index into the page's starts, as the report writes it (in the
  // plant's zone); marked when it lies before the window, whose start the row then counts from.
  function startTime(index) {
    return data.intervalStarts[index] + (index < data.startsBeforeWindow ? ' \u25C0' : '');
  }
  function complianceClass(percent) {
    return percent >= data.good ? 'good' : percent >= data.warn ? 'warn' : 'bad';
  }

  // Column types: how a cell is shown. The columns come with the rows:
  // data.columns.summary and data.columns.detail, each [{title, type}] or,
  // for ids, [{title, group}].
  var TYPES = {
    int: function (v) { return String(v); },
    hours: function (v) { return fixed(v, 1); },
    pct: function (v) { return v === null ? 'n/a' : fixed(v, 1) + '%'; },
    ppm: function (v) { return fixed(v, 0); },
    fixed: function (v, col) { return fixed(v, col.decimals); },
    time: startTime,
    period: duration
  };
  function group(kind, at) { return { title: kind, at: at, group: kind }; }
  // The columns of a table whose rows hold the values from position `first` on.
  function columnsAt(described, first) {
    return described.map(function (col, index) {
      if (col.group) return group(col.group, first + index);
      return { title: col.title, at: first + index, type: col.type, decimals: col.decimals };
    });
  }
  // A summary table: its group's id, then the columns every row carries.
  function summaryColumns(kind) { return [group(kind, 0)].concat(columnsAt(data.columns.summary, 1)); }

  function start(rows) {
    data = rows;
    var collator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });
    var hasNames = {};
    ['item', 'scope', 'characteristic', 'requirement set'].forEach(function (kind) {
      hasNames[kind] = Object.keys(data.names[kind]).length > 0;
    });

    // Compares two rows by one column; missing values sort last either way.
    function comparer(col, direction) {
      if (col.group && hasNames[col.group]) {
        return function (a, b) { return direction * collator.compare(label(col.group, a[col.at]), label(col.group, b[col.at])); };
      }
      return function (a, b) {
        var x = a[col.at], y = b[col.at];
        if (x === null || y === null) return x === y ? 0 : x === null ? 1 : -1;
        return direction * (x - y);
      };
    }

    function Table(place, rows, columns, pageSize) {
      this.place = place;
      this.rows = rows;
      this.columns = columns;
      this.pageSize = pageSize;
      this.normalPageSize = pageSize;
      this.view = rows;
      this.page = 0;
      this.compliance = columns.filter(function (c) { return c.title === 'compliance'; })[0];
      this.sortColumn = this.compliance;  // worst first until the user sorts
      this.direction = 1;
      this.filters = {};
      this.build();
      this.refresh();
    }
    Table.prototype.build = function () {
      var self = this;
      var head = this.columns.map(function (col, index) {
        return '<th scope="col" data-col="' + index + '"><button type="button">' + escapeText(col.title) +
               '</button></th>';
      }).join('');
      this.place.innerHTML = '<table><thead><tr>' + head + '</tr></thead><tbody></tbody></table>' +
        '<div class="pager"><button type="button" data-go="first">&laquo;</button>' +
        '<button type="button" data-go="prev">&lsaquo; previous</button><span class="range"></span>' +
        '<button type="button" data-go="next">next &rsaquo;</button>' +
        '<button type="button" data-go="last">&raquo;</button></div>';
      this.body = this.place.querySelector('tbody');
      this.range = this.place.querySelector('.range');
      this.place.querySelector('thead').addEventListener('click', function (event) {
        var th = event.target.closest('th');
        if (th) self.sortBy(self.columns[Number(th.dataset.col)]);
      });
      this.place.querySelector('.pager').addEventListener('click', function (event) {
        var go = event.target.dataset.go, last = self.lastPage();
        if (!go) return;
        self.page = go === 'first' ? 0 : go === 'prev' ? Math.max(0, self.page - 1) :
                    go === 'next' ? Math.min(last, self.page + 1) : last;
        self.render();
      });
    };
    Table.prototype.lastPage = function () {
      return Math.max(0, Math.ceil(this.view.length / this.pageSize) - 1);
    };
    Table.prototype.sortBy = function (col) {
      this.direction = this.sortColumn === col ? -this.direction : 1;
      this.sortColumn = col;
      this.page = 0;
      this.refresh();
    };
    Table.prototype.setFilters = function (filters) {
      this.filters = filters;
      this.page = 0;
      this.refresh();
    };
    Table.prototype.matches = function (row) {
      for (var i = 0; i < this.columns.length; ++i) {
        var col = this.columns[i], test = col.group && this.filters[col.group];
        if (test && !test(row[col.at])) return false;
      }
      return true;
    };
    Table.prototype.refresh = function () {
      var self = this;
      var view = this.rows.filter(function (row) { return self.matches(row); });
      var order = comparer(this.sortColumn, this.direction);
      view.sort(order);
      this.view = view;
      this.page = Math.min(this.page, this.lastPage());
      this.columns.forEach(function (col, index) {
        var th = self.place.querySelector('th[data-col="' + index + '"]');
        th.setAttribute('aria-sort', col === self.sortColumn ? (self.direction > 0 ? 'ascending' : 'descending') : 'none');
      });
      this.render();
    };
    Table.prototype.render = function () {
      var columns = this.columns, compliance = this.compliance;
      var first = this.page * this.pageSize, rows = this.view.slice(first, first + this.pageSize);
      this.body.innerHTML = rows.map(function (row) {
        return '<tr>' + columns.map(function (col) {
          var value = row[col.at];
          if (col.group) return '<td>' + escapeText(label(col.group, value)) + '</td>';
          var css = col === compliance && value !== null ? 'n ' + complianceClass(value) : 'n';
          return '<td class="' + css + '">' + escapeText(TYPES[col.type](value, col)) + '</td>';
        }).join('') + '</tr>';
      }).join('');
      var total = this.view.length;
      this.range.textContent = total === 0 ? 'no rows match' :
        'rows ' + (first + 1) + '\u2013' + Math.min(total, first + this.pageSize) + ' of ' + total +
        (total < this.rows.length ? ' (of ' + this.rows.length + ' before filtering)' : '');
    };

    var tables = [
      new Table(document.getElementById('table-item'), data.item, summaryColumns('item'), 25),
      new Table(document.getElementById('table-scope'), data.scope, summaryColumns('scope'), 25),
      new Table(document.getElementById('table-characteristic'), data.characteristic,
                summaryColumns('characteristic'), 25),
      new Table(document.getElementById('table-detail'), data.detail, columnsAt(data.columns.detail, 0), 50)
    ];

    // A filter's text: a whole number matches that id, anything else is
    // looked for in the group's label.
    function groupTest(kind, text) {
      text = text.trim();
      if (text === '') return null;
      if (/^\d+$/.test(text)) {
        var id = Number(text);
        return function (value) { return value === id; };
      }
      var needle = text.toLowerCase();
      return function (value) { return label(kind, value).toLowerCase().indexOf(needle) >= 0; };
    }
    var inputs = ['item', 'scope', 'characteristic'].map(function (kind) {
      return { kind: kind, input: document.getElementById('filter-' + kind) };
    });
    function applyFilters() {
      var filters = {};
      inputs.forEach(function (entry) { filters[entry.kind] = groupTest(entry.kind, entry.input.value); });
      tables.forEach(function (table) { table.setFilters(filters); });
    }
    var pending = 0;
    inputs.forEach(function (entry) {
      entry.input.addEventListener('input', function () {
        clearTimeout(pending);
        pending = setTimeout(applyFilters, 150);
      });
    });
    document.getElementById('filter-clear').addEventListener('click', function () {
      inputs.forEach(function (entry) { entry.input.value = ''; });
      applyFilters();
    });

    // A printout holds every summary row, not the page on screen.
    var summaries = tables.slice(0, 3);
    window.addEventListener('beforeprint', function () {
      summaries.forEach(function (table) { table.pageSize = Math.max(1, table.view.length); table.page = 0; table.render(); });
    });
    window.addEventListener('afterprint', function () {
      summaries.forEach(function (table) { table.pageSize = table.normalPageSize; table.render(); });
    });
    document.body.setAttribute('data-tables', 'ready');
  }

  readData(document.getElementById('report-data')).then(start, function (error) {
    document.getElementById('tables').insertAdjacentHTML('afterbegin',
      '<p class="incomplete">The rows could not be read in this browser: ' + escapeText(error) + '</p>');
    throw error;
  });
})();
