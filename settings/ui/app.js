'use strict';

(function () {
  var shell = window.kirrin;
  var currentWindow = shell.currentWindow();

  var titlebar = document.querySelector('.titlebar');
  var autostartSwitch = document.getElementById('chk-autostart');
  var autostartResult = document.getElementById('autostart-result');
  var updateResult = document.getElementById('update-result');
  var updateDetail = document.getElementById('update-detail');
  var updateNotes = document.getElementById('update-notes');
  var runUpdateButton = document.getElementById('btn-run-update');

  // A rejection carries the backend's error text.
  function errorText(reason) {
    return reason instanceof Error ? reason.message : String(reason);
  }

  function setResult(element, text, ok) {
    element.textContent = text;
    element.className = ok ? 'result ok' : 'result error';
  }

  function initSettings() {
    return shell.invoke('get_autostart', {}).then(function (enabled) {
      autostartSwitch.checked = enabled === true;
    }, function (reason) {
      autostartSwitch.checked = false;
      setResult(autostartResult, '读取失败：' + errorText(reason), false);
    });
  }

  function setAutostart(enable) {
    return shell.invoke('set_autostart', { enable: enable }).then(function (result) {
      if (result.success) {
        setResult(autostartResult, enable ? '已开启' : '已关闭', true);
      } else {
        setResult(autostartResult, result.message, false);
        autostartSwitch.checked = !enable;
      }
    }, function (reason) {
      setResult(autostartResult, '设置失败：' + errorText(reason), false);
      autostartSwitch.checked = !enable;
    });
  }

  function checkUpdate() {
    setResult(updateResult, '正在检查更新…', true);
    updateDetail.hidden = true;
    return shell.invoke('check_update', {}).then(function (info) {
      if (!info.ok) {
        setResult(updateResult, '检查更新失败：' + (info.error || '未知错误'), false);
        return;
      }
      if (info.need_update) {
        setResult(updateResult, '发现新版本 ' + info.latest + '（当前 ' + info.current + '）', true);
        updateNotes.textContent = info.notes || '';
        updateDetail.hidden = false;
      } else {
        setResult(updateResult, '已是最新版本（' + info.current + '）', true);
      }
    }, function (reason) {
      setResult(updateResult, '检查更新失败：' + errorText(reason), false);
    });
  }

  var RUN_UPDATE_BUSY = '正在启动升级程序…';

  // The answer comes when the upgrade program has shown how it goes, which can
  // take a while: meanwhile the row says so and the button starts no second one.
  function runUpdate() {
    var before = { text: updateResult.textContent, className: updateResult.className };
    runUpdateButton.disabled = true;
    setResult(updateResult, RUN_UPDATE_BUSY, true);
    return shell.invoke('run_update', {}).then(function (result) {
      if (!result.success) {
        setResult(updateResult, result.message, false);
      } else if (updateResult.textContent === RUN_UPDATE_BUSY) {
        // The upgrade program takes over; the page shows again what it showed.
        updateResult.textContent = before.text;
        updateResult.className = before.className;
      }
    }, function (reason) {
      setResult(updateResult, '启动升级程序失败：' + errorText(reason), false);
    }).then(function () { runUpdateButton.disabled = false; });
  }


  // ---- 行为: the pet's behaviour configuration (mappings.json) ----

  var EDGES = ['rising', 'falling'];
  var EDGE_LABELS = { rising: '出现 rising', falling: '消失 falling' };
  var EVENT_TYPES = ['trae_mouse_focus', 'fullscreen_active', 'stand_repeat', 'clicked', 'carried', 'stroked',
                     'person_away', 'time_of_day', 'program_window'];
  var TYPE_LABELS = {
    trae_mouse_focus: '指针在 Trae 上',
    fullscreen_active: '全屏程序',
    stand_repeat: '根动作重复',
    clicked: '点击桌宠',
    carried: '拖动桌宠',
    stroked: '抚摸桌宠',
    person_away: '主人离开',
    time_of_day: '时段',
    program_window: '程序窗口',
  };
  // The settings each type reads, in the order they are shown; the count's
  // placeholder says what an empty count means for the type.
  var TYPE_SETTINGS = {
    stand_repeat: ['count'], clicked: ['count'], stroked: ['count'],
    person_away: ['seconds'], time_of_day: ['from', 'to'], program_window: ['program', 'where'],
  };
  var COUNT_PLACEHOLDERS = { stand_repeat: '不限', clicked: '1 单击', stroked: '3' };
  var WHERE_LABELS = { pointer: '指针下', front: '前台' };
  var CLOCK_TIME = /^([01]\d|2[0-3]):[0-5]\d$/;
  var WALK_LABELS = { '': '不行走', left: '向左', right: '向右' };
  var ANY_ACTION = '*';
  var EITHER_WAY = 'go_left_or_right';
  var MAX_COUNT = 4294967295;
  // The fields of a rule in the order the backend checks them, with the words
  // its messages use for each.
  var RULE_FIELDS = [['event', '事件'], ['edge', '边'], ['from', '源动作'], ['play', '目标动作']];
  var RULE_MESSAGE = /^规则 (\d+)：(事件|边|源动作|目标动作) /;
  var JSON_NUMBER = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?$/;

  var behaviourPage = document.getElementById('page-behaviour');
  var dirtyMark = document.getElementById('behaviour-dirty');
  var saveButton = document.getElementById('btn-save-mappings');
  var behaviourStatus = document.getElementById('behaviour-status');
  var behaviourResult = document.getElementById('behaviour-result');
  var restartButton = document.getElementById('btn-restart-pet');
  var leaveBanner = document.getElementById('behaviour-leave');
  var editor = document.getElementById('behaviour-editor');
  var rootSelect = document.getElementById('sel-root-action');
  var rootFps = document.getElementById('inp-root-fps');
  var actionsList = document.getElementById('actions-list');
  var eventsList = document.getElementById('events-list');
  var rulesList = document.getElementById('rules-list');

  // model: what the page edits, or null before a load succeeded. fps fields hold
  // the text of their input; events keep their whole value so that keys the page
  // does not show are written back untouched.
  var model = null;
  var dirty = false;
  var loading = null;
  // Where the user wanted to go when the page asked first: a menu item or 'close'.
  var leaveTarget = null;

  function el(tag, props, children) {
    var e = document.createElement(tag);
    Object.keys(props || {}).forEach(function (key) {
      if (key === 'text') e.textContent = props[key];
      else if (key === 'className') e.className = props[key];
      else if (key in e) e[key] = props[key];
      else e.setAttribute(key, props[key]);
    });
    (children || []).forEach(function (child) { e.appendChild(child); });
    return e;
  }

  // An object member under any name, "__proto__" included.
  function put(object, key, value) {
    Object.defineProperty(object, key, { value: value, enumerable: true, writable: true, configurable: true });
  }

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function fpsText(value) {
    return typeof value === 'number' ? String(value) : '';
  }

  function showStatus(text, ok) {
    behaviourStatus.hidden = false;
    setResult(behaviourResult, text, ok);
  }

  function setDirty(value) {
    dirty = value;
    dirtyMark.hidden = !value;
    saveButton.disabled = !value;
    if (value) {
      restartButton.hidden = true;
      if (!behaviourResult.classList.contains('error')) behaviourStatus.hidden = true;
    }
  }

  function changed() {
    setDirty(true);
  }

  function actionNames() {
    return model.actions.map(function (a) { return a.name; });
  }

  function eventNames() {
    return model.events.map(function (e) { return e.name; });
  }

  // A select of choices [value, label]; a current value that is not among them
  // stays selectable, marked (as missing, unless told otherwise), so that
  // nothing changes unseen.
  function choice(choices, current, label, onChange, otherMark) {
    var select = el('select', { 'aria-label': label });
    var known = false;
    choices.forEach(function (c) {
      select.appendChild(el('option', { value: c[0], text: c[1] }));
      if (c[0] === current) known = true;
    });
    if (!known) select.appendChild(el('option', { value: current, text: current + (otherMark || '（不存在）') }));
    select.value = current;
    select.addEventListener('change', function () { onChange(select.value, select); changed(); });
    return select;
  }

  function named(names) {
    return names.map(function (n) { return [n, n]; });
  }

  function fieldError(forElement) {
    var error = el('span', { className: 'field-error', role: 'alert' });
    forElement.addEventListener('input', function () {
      error.textContent = '';
      forElement.classList.remove('invalid');
    });
    return error;
  }

  function emptyNote(list, text) {
    list.appendChild(el('div', { className: 'empty muted', text: text }));
  }

  function renderRoot() {
    rootSelect.replaceChildren();
    var choices = named(actionNames());
    var known = choices.some(function (c) { return c[0] === model.root_action; });
    choices.forEach(function (c) { rootSelect.appendChild(el('option', { value: c[0], text: c[1] })); });
    if (!known) rootSelect.appendChild(el('option', { value: model.root_action, text: model.root_action + '（不存在）' }));
    rootSelect.value = model.root_action;
    rootFps.value = model.fps;
  }

  function renderActions() {
    actionsList.replaceChildren();
    if (model.actions.length === 0) emptyNote(actionsList, '还没有动作：每个动作需要一个片段文件，请在 mappings.json 中添加。');
    var names = actionNames();
    model.actions.forEach(function (action) {
      var label = '动作 ' + action.name;
      var file = el('input', { type: 'text', value: action.file, 'aria-label': label + ' 的片段文件' });
      file.addEventListener('input', function () { action.file = file.value; changed(); });
      var loop = el('input', { type: 'checkbox', checked: action.loop, 'aria-label': label + ' 循环播放' });
      var next = choice([['', '（根动作）']].concat(named(names)), action.next === undefined ? '' : action.next,
        label + ' 的下一个动作', function (value) { action.next = value === '' ? undefined : value; });
      next.disabled = action.loop;
      loop.addEventListener('change', function () {
        action.loop = loop.checked;
        next.disabled = action.loop;
        changed();
      });
      var walks = Object.keys(WALK_LABELS).map(function (w) { return [w, WALK_LABELS[w]]; });
      var walk = choice(walks, action.walk === undefined ? '' : action.walk, label + ' 的行走方向',
        function (value) { action.walk = value === '' ? undefined : value; }, '（不行走）');
      var fps = el('input', { type: 'text', className: 'num', inputMode: 'decimal', value: action.fps,
                              placeholder: '默认', 'aria-label': label + ' 的帧率' });
      fps.addEventListener('input', function () { action.fps = fps.value; changed(); });
      var error = fieldError(fps);
      action.fpsInput = fps;
      action.fpsError = error;
      actionsList.appendChild(el('div', { className: 'grid actions-grid action' }, [
        el('span', { className: 'name', text: action.name, title: action.name }), file, el('span', { className: 'cell' }, [loop]),
        next, walk, fps, error,
      ]));
    });
  }

  function settingText(value, key) {
    var v = isObject(value) ? value[key] : undefined;
    return typeof v === 'string' || typeof v === 'number' ? String(v) : '';
  }

  // The inputs of an event's settings, all made once and shown by its type.
  // Each keeps its text in event.texts and has its message beside it.
  function settingInputs(event, label) {
    var inputs = {};
    var errors = {};
    event.texts = {};
    function text(key, className, words, props) {
      var input = el('input', Object.assign({ type: 'text', className: className, value: settingText(event.value, key),
                                              'aria-label': label + ' 的' + words }, props || {}));
      event.texts[key] = input.value;
      input.addEventListener('input', function () { event.texts[key] = input.value; changed(); });
      inputs[key] = input;
      errors[key] = fieldError(input);
    }
    text('count', 'num setting-count', '次数', { inputMode: 'numeric' });
    text('seconds', 'num setting-seconds', '秒数', { inputMode: 'decimal', placeholder: '秒' });
    text('from', 'time setting-from', '开始时间', { placeholder: 'HH:MM' });
    text('to', 'time setting-to', '结束时间', { placeholder: 'HH:MM' });
    text('program', 'setting-program', '程序', { placeholder: 'Code.exe' });
    var where = settingText(event.value, 'where');
    var places = Object.keys(WHERE_LABELS).map(function (w) { return [w, WHERE_LABELS[w]]; });
    inputs.where = choice(places, where === '' ? 'pointer' : where, label + ' 的位置', function (value) {
      put(event.value, 'where', value);
    }, '（无效）');
    inputs.where.classList.add('setting-where');
    event.inputs = inputs;
    event.errors = errors;
    return inputs;
  }

  function showSettings(event) {
    var type = isObject(event.value) ? event.value.type : undefined;
    var shown = TYPE_SETTINGS[type] || [];
    Object.keys(event.inputs).forEach(function (key) { event.inputs[key].hidden = shown.indexOf(key) === -1; });
    event.inputs.count.placeholder = COUNT_PLACEHOLDERS[type] || '';
    event.dash.hidden = type !== 'time_of_day';
    event.unit.hidden = type !== 'person_away';
  }

  function renderEvents(focusIndex) {
    eventsList.replaceChildren();
    if (model.events.length === 0) emptyNote(eventsList, '还没有事件。');
    model.events.forEach(function (event, index) {
      var label = '事件 ' + index;
      var name = el('input', { type: 'text', value: event.name, 'aria-label': label + ' 的名称' });
      var nameError = fieldError(name);
      name.addEventListener('input', function () { event.name = name.value; changed(); });
      // A rename that leaves the field takes the rules with it.
      name.addEventListener('change', function () { renameEvent(event); });
      event.renamedFrom = event.name;
      var typed = isObject(event.value) && typeof event.value.type === 'string';
      var inputs = settingInputs(event, label);
      event.dash = el('span', { className: 'muted', text: '至' });
      event.unit = el('span', { className: 'muted', text: '秒' });
      var type;
      if (typed) {
        var types = EVENT_TYPES.map(function (t) { return [t, TYPE_LABELS[t] + ' ' + t]; });
        type = choice(types, event.value.type, label + ' 的类型', function (value) {
          event.value.type = value;
          showSettings(event);
        }, '（其他类型）');
      } else {
        type = el('span', { className: 'cell muted', text: '（未设类型）' });
      }
      showSettings(event);
      var remove = el('button', { type: 'button', className: 'icon', text: '✕', title: '删除事件',
                                  'aria-label': '删除' + label });
      remove.addEventListener('click', function () {
        model.events.splice(index, 1);
        changed();
        renderEvents(Math.min(index, model.events.length - 1));
        renderRules();
        if (model.events.length === 0) document.getElementById('btn-add-event').focus();
      });
      event.nameInput = name;
      event.nameError = nameError;
      var settings = el('span', { className: 'cell settings' }, [
        inputs.count, inputs.seconds, event.unit, inputs.from, event.dash, inputs.to, inputs.program, inputs.where,
      ]);
      eventsList.appendChild(el('div', { className: 'grid events-grid event' }, [
        name, type, settings, remove, nameError,
      ].concat(Object.keys(event.errors).map(function (key) { return event.errors[key]; }))));
      if (index === focusIndex) remove.focus();
    });
  }

  function renameEvent(event) {
    var from = event.renamedFrom;
    if (from === event.name) return;
    // A name another event has already is refused at saving; its rules stay.
    var others = model.events.filter(function (e) { return e !== event && e.name === event.name; });
    if (others.length) return;
    model.rules.forEach(function (rule) { if (rule.event === from) rule.event = event.name; });
    event.renamedFrom = event.name;
    renderRules();
  }

  function renderRules(focus) {
    rulesList.replaceChildren();
    if (model.rules.length === 0) emptyNote(rulesList, '还没有规则。');
    var events = named(eventNames());
    var from = [[ANY_ACTION, '*（任意动作）']].concat(named(actionNames()));
    var play = named(actionNames()).concat([[EITHER_WAY, EITHER_WAY + '（走向空处）']]);
    var edges = EDGES.map(function (e) { return [e, EDGE_LABELS[e]]; });
    model.rules.forEach(function (rule, index) {
      var label = '规则 ' + index;
      var error = el('span', { className: 'field-error rule-error', role: 'alert' });
      var fields = {};
      function field(key, choices, words) {
        var select = choice(choices, rule[key], label + ' 的' + words, function (value) {
          rule[key] = value;
          select.classList.remove('invalid');
          error.textContent = '';
        });
        select.classList.add('rule-' + key);
        fields[key] = select;
        return select;
      }
      var tools = el('span', { className: 'tools' });
      [['up', '↑', '上移'], ['down', '↓', '下移'], ['remove', '✕', '删除']].forEach(function (t) {
        var button = el('button', { type: 'button', className: 'icon ' + t[0], text: t[1], title: t[2] + '规则',
                                    'aria-label': t[2] + label });
        if ((t[0] === 'up' && index === 0) || (t[0] === 'down' && index === model.rules.length - 1)) {
          button.disabled = true;
        }
        button.addEventListener('click', function () { ruleTool(t[0], index); });
        tools.appendChild(button);
      });
      var row = el('div', { className: 'grid rules-grid rule' }, [
        el('span', { className: 'cell index', text: String(index) }),
        field('event', events, '事件'), field('edge', edges, '边'), field('from', from, '源动作'),
        field('play', play, '目标动作'), tools, error,
      ]);
      rule.fields = fields;
      rule.error = error;
      rulesList.appendChild(row);
      if (focus && focus.index === index) {
        // A rule moved to an end keeps the focus on the move it still has.
        var other = { up: '.down', down: '.up' }[focus.tool];
        var target = [row.querySelector('.' + focus.tool), other && row.querySelector(other)].filter(function (b) {
          return b && !b.disabled;
        })[0];
        (target || row.querySelector('select')).focus();
      }
    });
  }

  function ruleTool(tool, index) {
    var rules = model.rules;
    if (tool === 'remove') {
      rules.splice(index, 1);
      changed();
      if (rules.length === 0) {
        renderRules();
        document.getElementById('btn-add-rule').focus();
      } else {
        renderRules({ index: Math.min(index, rules.length - 1), tool: 'remove' });
      }
      return;
    }
    var other = tool === 'up' ? index - 1 : index + 1;
    if (other < 0 || other >= rules.length) return;
    var moved = rules[index];
    rules[index] = rules[other];
    rules[other] = moved;
    changed();
    renderRules({ index: other, tool: tool });
  }

  function addRule() {
    var events = eventNames();
    model.rules.push({ event: events.length ? events[0] : '', edge: 'rising', from: model.root_action,
                       play: model.root_action });
    changed();
    renderRules({ index: model.rules.length - 1, tool: 'rule-event' });
  }

  function addEvent() {
    var taken = eventNames();
    var name = '新事件';
    for (var n = 2; taken.indexOf(name) !== -1; n += 1) name = '新事件' + n;
    model.events.push({ name: name, value: { type: EVENT_TYPES[0] } });
    changed();
    renderEvents();
    renderRules();
    model.events[model.events.length - 1].nameInput.focus();
  }

  function render() {
    renderRoot();
    renderActions();
    renderEvents();
    renderRules();
    editor.hidden = false;
  }

  function fromLoaded(m) {
    var actions = Object.keys(m.actions).sort(byteOrder).map(function (name) {
      var a = m.actions[name];
      return { name: name, file: a.file, loop: a.loop, next: a.next, walk: a.walk, fps: fpsText(a.fps) };
    });
    var events = Object.keys(m.events).sort(byteOrder).map(function (name) {
      return { name: name, value: m.events[name] };
    });
    var rules = m.rules.map(function (r) { return { event: r.event, edge: r.edge, from: r.from, play: r.play }; });
    return { root_action: m.root_action, fps: fpsText(m.fps), actions: actions, events: events, rules: rules };
  }

  // The order the backend writes names in: byte by byte of their UTF-8, which
  // for text without lone surrogates is the order of code points.
  function byteOrder(a, b) {
    var x = Array.from(a);
    var y = Array.from(b);
    for (var i = 0; i < Math.min(x.length, y.length); i += 1) {
      var d = x[i].codePointAt(0) - y[i].codePointAt(0);
      if (d !== 0) return d;
    }
    return x.length - y.length;
  }

  function loadBehaviour() {
    if (loading) return loading;
    editor.hidden = true;
    showStatus('正在读取…', true);
    restartButton.hidden = true;
    loading = shell.invoke('load_mappings', {}).then(function (m) {
      model = fromLoaded(m);
      render();
      behaviourStatus.hidden = true;
      setDirty(false);
    }, function (reason) {
      model = null;
      showStatus(errorText(reason), false);
    }).then(function () { loading = null; });
    return loading;
  }

  function clearErrors() {
    behaviourPage.querySelectorAll('.field-error').forEach(function (e) { e.textContent = ''; });
    behaviourPage.querySelectorAll('.invalid').forEach(function (e) { e.classList.remove('invalid'); });
  }

  function flag(input, error, text) {
    input.classList.add('invalid');
    error.textContent = text;
    return { input: input };
  }

  // The page's own checks, of what the backend would refuse as a type error or
  // silently merge; the first problem, or null.
  function checkFields() {
    var problems = [];
    if (model.fps !== '' && !JSON_NUMBER.test(model.fps.trim())) {
      problems.push(flag(rootFps, document.querySelector('[data-for="inp-root-fps"]'), '帧率须是数字'));
    }
    model.actions.forEach(function (a) {
      if (a.fps !== '' && !JSON_NUMBER.test(a.fps.trim())) problems.push(flag(a.fpsInput, a.fpsError, '帧率须是数字'));
    });
    var names = eventNames();
    model.events.forEach(function (e) {
      if (names.indexOf(e.name) !== names.lastIndexOf(e.name)) {
        problems.push(flag(e.nameInput, e.nameError, '事件名称重复'));
      }
      Object.keys(e.inputs).forEach(function (key) {
        var input = e.inputs[key];
        var message = input.hidden || key === 'where' ? null : settingProblem(key, e.texts[key].trim());
        if (message) problems.push(flag(input, e.errors[key], message));
      });
    });
    return problems.length ? problems[0] : null;
  }

  // Why a setting's text will not do, or null.
  function settingProblem(key, text) {
    if (key === 'count') {
      return text === '' || (/^\d+$/.test(text) && Number(text) <= MAX_COUNT) ? null
        : '次数须是 0 到 ' + MAX_COUNT + ' 的整数';
    }
    if (key === 'seconds') {
      return JSON_NUMBER.test(text) && Number(text) > 0 ? null : '秒数须是大于 0 的数';
    }
    if (key === 'from' || key === 'to') return CLOCK_TIME.test(text) ? null : '时间须是 HH:MM（00:00 到 23:59）';
    if (text === '') return '程序名不能为空';
    return /[\\/]/.test(text) ? '程序名只写文件名，如 Code.exe，不带文件夹' : null;
  }

  function toJson() {
    var root = {};
    put(root, 'root_action', model.root_action);
    if (model.fps.trim() !== '') put(root, 'fps', Number(model.fps.trim()));
    var actions = {};
    model.actions.forEach(function (a) {
      var entry = {};
      put(entry, 'file', a.file);
      put(entry, 'loop', a.loop);
      if (a.next !== undefined) put(entry, 'next', a.next);
      if (a.walk !== undefined) put(entry, 'walk', a.walk);
      if (a.fps.trim() !== '') put(entry, 'fps', Number(a.fps.trim()));
      put(actions, a.name, entry);
    });
    put(root, 'actions', actions);
    var events = {};
    model.events.forEach(function (e) {
      var value = e.value;
      if (isObject(value)) {
        Object.keys(e.texts).forEach(function (key) {
          if (e.inputs[key].hidden) return;
          var text = e.texts[key].trim();
          if (key === 'count' && text === '') delete value.count;
          else if (key === 'count' || key === 'seconds') put(value, key, Number(text));
          else put(value, key, text);
        });
      }
      put(events, e.name, value);
    });
    put(root, 'events', events);
    put(root, 'rules', model.rules.map(function (r) {
      return { event: r.event, edge: r.edge, from: r.from, play: r.play };
    }));
    return JSON.stringify(root);
  }

  // A rule message of the backend goes beside its rule and field.
  function showRuleMessage(message) {
    var match = RULE_MESSAGE.exec(message);
    var rule = match && model.rules[Number(match[1])];
    if (!rule) return null;
    var key = RULE_FIELDS.filter(function (f) { return f[1] === match[2]; })[0][0];
    rule.error.textContent = message;
    rule.fields[key].classList.add('invalid');
    return rule.fields[key];
  }

  function reveal(input) {
    input.scrollIntoView({ block: 'center' });
    input.focus();
  }

  function saveBehaviour() {
    if (!model) return Promise.resolve();
    clearErrors();
    var problem = checkFields();
    if (problem) {
      showStatus('未保存：请先改正标出的字段', false);
      reveal(problem.input);
      return Promise.resolve();
    }
    saveButton.disabled = true;
    return shell.invoke('save_mappings', { json: toJson() }).then(function () {
      setDirty(false);
      showStatus('已保存。桌宠只在启动时读取配置，重启桌宠后生效。', true);
      restartButton.hidden = false;
    }, function (reason) {
      var message = errorText(reason);
      saveButton.disabled = false;
      var field = showRuleMessage(message);
      if (field) {
        showStatus('未保存：规则 ' + RULE_MESSAGE.exec(message)[1] + ' 有误，见下方', false);
        reveal(field);
      } else {
        showStatus(message, false);
      }
    });
  }

  function restartPet() {
    restartButton.disabled = true;
    return shell.invoke('restart_pet', {}).then(function (wasRunning) {
      restartButton.hidden = true;
      showStatus(wasRunning ? '已重启桌宠，新配置已生效。' : '桌宠未在运行，已启动桌宠。', true);
    }, function (reason) {
      showStatus('重启桌宠失败：' + errorText(reason), false);
    }).then(function () { restartButton.disabled = false; });
  }

  // Leaving the page (another menu entry, closing the window) with unsaved
  // changes asks first; true when it may go on now.
  function mayLeave(target) {
    if (!dirty || !behaviourPage.classList.contains('active')) return true;
    leaveTarget = target;
    leaveBanner.hidden = false;
    document.getElementById('btn-leave-stay').focus();
    return false;
  }

  function discardAndLeave() {
    var target = leaveTarget;
    leaveTarget = null;
    leaveBanner.hidden = true;
    model = null;
    setDirty(false);
    editor.hidden = true;
    if (target === 'close') currentWindow.close();
    else if (target) showPage(target);
  }

  function stay() {
    leaveTarget = null;
    leaveBanner.hidden = true;
    saveButton.focus();
  }

  saveButton.addEventListener('click', saveBehaviour);
  restartButton.addEventListener('click', restartPet);
  document.getElementById('btn-add-rule').addEventListener('click', addRule);
  document.getElementById('btn-add-event').addEventListener('click', addEvent);
  document.getElementById('btn-leave-discard').addEventListener('click', discardAndLeave);
  document.getElementById('btn-leave-stay').addEventListener('click', stay);
  leaveBanner.addEventListener('keydown', function (event) {
    if (event.key === 'Escape') stay();
  });
  rootSelect.addEventListener('change', function () { model.root_action = rootSelect.value; changed(); });
  rootFps.addEventListener('input', function () {
    model.fps = rootFps.value;
    rootFps.classList.remove('invalid');
    document.querySelector('[data-for="inp-root-fps"]').textContent = '';
    changed();
  });

  // ---- 角色: the characters the user has, their choice and the size ----

  var charactersList = document.getElementById('characters-list');
  var charactersProblem = document.getElementById('characters-problem');
  var charactersStatus = document.getElementById('characters-status');
  var charactersResult = document.getElementById('characters-result');
  var replaceBanner = document.getElementById('characters-replace');
  var replaceText = document.getElementById('characters-replace-text');
  var sizeSelect = document.getElementById('sel-size');
  var fileInput = document.getElementById('inp-character-file');
  // The package waiting for the user's word on replacing: { args, command }.
  var replacing = null;

  function showCharacters(text, ok) {
    charactersStatus.hidden = false;
    setResult(charactersResult, text, ok);
  }

  function characterCard(c, view) {
    var current = c.id === view.current;
    var picture = c.preview ? el('img', { src: c.preview, alt: c.name + ' 的预览' })
      : el('div', { className: 'no-preview' });
    var about = [
      el('span', { className: 'title', text: c.name }),
      el('span', { className: 'by', text: [c.author && '作者 ' + c.author, c.version && '版本 ' + c.version]
        .filter(Boolean).join(' · ') }),
      el('span', { className: 'description', text: c.description }),
    ];
    if (c.licence) about.push(el('span', { className: 'licence', text: '许可：' + c.licence }));
    var actions = el('span', { className: 'actions' });
    if (current) {
      actions.appendChild(el('span', { className: 'badge', text: '✓ 正在使用' }));
    } else {
      var use = el('button', { type: 'button', text: '使用', 'aria-label': '使用 ' + c.name });
      use.addEventListener('click', function () { chooseCharacter(c); });
      actions.appendChild(use);
    }
    if (c.removable) {
      var remove = el('button', { type: 'button', className: 'secondary', text: '删除', 'aria-label': '删除 ' + c.name });
      remove.addEventListener('click', function () { removeCharacter(c); });
      actions.appendChild(remove);
    }
    about.push(actions);
    return el('div', { className: 'card character' + (current ? ' current' : ''), 'data-id': c.id }, [
      picture, el('span', { className: 'about' }, about),
    ]);
  }

  function loadCharacters() {
    return shell.invoke('list_characters', {}).then(function (view) {
      charactersList.replaceChildren();
      view.characters.forEach(function (c) { charactersList.appendChild(characterCard(c, view)); });
      charactersProblem.hidden = !view.problem;
      charactersProblem.textContent = view.problem || '';
      sizeSelect.value = String(view.size);
    }, function (reason) {
      showCharacters('读取角色失败：' + errorText(reason), false);
    });
  }

  function chooseCharacter(c) {
    return shell.invoke('choose_character', { id: c.id }).then(function () {
      showCharacters('已换成「' + c.name + '」。', true);
      return loadCharacters();
    }, function (reason) {
      showCharacters(errorText(reason), false);
    });
  }

  function removeCharacter(c) {
    return shell.invoke('remove_character', { id: c.id }).then(function () {
      showCharacters('已删除「' + c.name + '」。', true);
      return loadCharacters();
    }, function (reason) {
      showCharacters('删除失败：' + errorText(reason), false);
    });
  }

  // command: install_character (args.data) or install_character_file (args.path).
  function install(command, args) {
    replaceBanner.hidden = true;
    showCharacters('正在检查角色包…', true);
    return shell.invoke(command, args).then(function (answer) {
      if (answer.installed) {
        showCharacters('已安装「' + answer.name + '」' + (answer.version ? '（版本 ' + answer.version + '）' : '') + '。', true);
        return loadCharacters();
      }
      replacing = { command: command, args: args };
      replaceText.textContent = '已经安装了「' + answer.existing.name + '」（版本 ' + answer.existing.version +
        '），要替换为版本 ' + answer.version + ' 吗？';
      charactersStatus.hidden = true;
      replaceBanner.hidden = false;
      document.getElementById('btn-replace-character').focus();
      return null;
    }, function (reason) {
      showCharacters(errorText(reason), false);
    });
  }

  function installFile(file) {
    if (!/\.kirrin$/i.test(file.name)) {
      showCharacters('无法安装：「' + file.name + '」不是 .kirrin 角色包', false);
      return Promise.resolve();
    }
    return new Promise(function (done) {
      var reader = new FileReader();
      reader.onload = function () {
        var url = String(reader.result);
        done(install('install_character', { data: url.slice(url.indexOf(',') + 1), replace: false }));
      };
      reader.onerror = function () {
        showCharacters('无法读取「' + file.name + '」', false);
        done();
      };
      reader.readAsDataURL(file);
    });
  }

  document.getElementById('btn-install-character').addEventListener('click', function () { fileInput.click(); });
  fileInput.addEventListener('change', function () {
    var file = fileInput.files[0];
    fileInput.value = '';
    if (file) installFile(file);
  });
  document.getElementById('btn-replace-character').addEventListener('click', function () {
    var waiting = replacing;
    replacing = null;
    if (!waiting) return;
    waiting.args.replace = true;
    install(waiting.command, waiting.args);
  });
  document.getElementById('btn-keep-character').addEventListener('click', function () {
    replacing = null;
    replaceBanner.hidden = true;
    showCharacters('未安装：保留了已有的角色。', true);
  });
  sizeSelect.addEventListener('change', function () {
    var percent = Number(sizeSelect.value);
    shell.invoke('choose_size', { percent: percent }).then(function () {
      showCharacters('大小已改为 ' + sizeSelect.options[sizeSelect.selectedIndex].text + '。', true);
    }, function (reason) {
      showCharacters(errorText(reason), false);
      loadCharacters();
    });
  });

  function charactersItem() {
    return document.querySelector('.menu-item[data-page="characters"]');
  }

  // A package dropped anywhere on the window goes to the 角色 page; the web view
  // would otherwise open the file in its place.
  document.addEventListener('dragover', function (event) {
    event.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', function (event) {
    if (event.relatedTarget === null) document.body.classList.remove('dropping');
  });
  document.addEventListener('drop', function (event) {
    event.preventDefault();
    document.body.classList.remove('dropping');
    var file = event.dataTransfer && event.dataTransfer.files[0];
    if (!file) return;
    showPage(charactersItem());
    if (document.getElementById('page-characters').classList.contains('active')) installFile(file);
  });

  // Started with a package (a double click on it): the 角色 page installs it.
  function installOpened() {
    var path = window.__kirrinOpenedPackage;
    if (typeof path !== 'string') return;
    showPage(charactersItem());
    install('install_character_file', { path: path, replace: false });
  }

  function showPage(item) {
    if (!mayLeave(item)) return;
    document.querySelectorAll('.menu-item, .page').forEach(function (element) {
      element.classList.remove('active');
    });
    item.classList.add('active');
    document.getElementById('page-' + item.dataset.page).classList.add('active');
    if (item.dataset.page === 'settings') checkUpdate();
    if (item.dataset.page === 'behaviour' && !model) loadBehaviour();
    if (item.dataset.page === 'characters') loadCharacters();
  }

  document.querySelectorAll('.menu-item').forEach(function (item) {
    item.addEventListener('click', function () { showPage(item); });
  });

  autostartSwitch.addEventListener('change', function () { setAutostart(autostartSwitch.checked); });
  document.getElementById('btn-check-update').addEventListener('click', checkUpdate);
  runUpdateButton.addEventListener('click', runUpdate);
  document.getElementById('btn-minimize').addEventListener('click', function () { currentWindow.minimize(); });
  document.getElementById('btn-close').addEventListener('click', function () {
    if (mayLeave('close')) currentWindow.close();
  });

  // Only a press on the bar itself moves the window: its title text and its
  // buttons are targets of their own.
  titlebar.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || event.target !== titlebar) return;
    if (event.detail === 2) {
      currentWindow.toggleMaximize();
    } else {
      currentWindow.startDragging();
    }
  });

  initSettings();
  installOpened();
})();
