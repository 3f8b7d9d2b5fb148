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

  function runUpdate() {
    return shell.invoke('run_update', {}).then(function (result) {
      // On success the upgrade program takes over; the page stays as it is.
      if (!result.success) setResult(updateResult, result.message, false);
    }, function (reason) {
      setResult(updateResult, '启动升级程序失败：' + errorText(reason), false);
    });
  }

  function showPage(item) {
    document.querySelectorAll('.menu-item, .page').forEach(function (element) {
      element.classList.remove('active');
    });
    item.classList.add('active');
    document.getElementById('page-' + item.dataset.page).classList.add('active');
    if (item.dataset.page === 'settings') checkUpdate();
  }

  document.querySelectorAll('.menu-item').forEach(function (item) {
    item.addEventListener('click', function () { showPage(item); });
  });

  autostartSwitch.addEventListener('change', function () { setAutostart(autostartSwitch.checked); });
  document.getElementById('btn-check-update').addEventListener('click', checkUpdate);
  document.getElementById('btn-run-update').addEventListener('click', runUpdate);
  document.getElementById('btn-minimize').addEventListener('click', function () { currentWindow.minimize(); });
  document.getElementById('btn-close').addEventListener('click', function () { currentWindow.close(); });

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
})();
