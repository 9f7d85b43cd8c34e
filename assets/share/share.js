// The page of a share: sends the visitor's files to the device once its user accepts, or lists
// the files the device shares for download. Every name is set as text, never as markup.
'use strict';
(function () {
  const texts = {
    en: {
      title: 'Wispline',
      receiveFrom: 'Send files to @device',
      sendFrom: 'Files shared by @device',
      pickFiles: 'Choose files',
      pickFolder: 'Choose a folder',
      send: 'Send',
      overall: 'Overall',
      waiting: 'Waiting for @device to accept…',
      declined: 'The receiver declined.',
      refused: 'Not sent: @reason',
      sending: 'Sending @done of @count…',
      sent: 'Sent: @count files.',
      failed: 'Sending stopped: @reason',
      chosen: '@count files chosen (@size)',
      download: 'Download',
      downloadNamed: 'Download @name',
      downloadAll: 'Download all',
      noFiles: 'Nothing is shared any more.',
      ended: 'This share has ended.',
      fingerprintTitle: 'Certificate fingerprint',
      fingerprintHelp: 'Your browser warned about this site\'s certificate because the device made it itself. The fingerprint below is the one the app shows beside the QR code.',
      connection: 'the connection was lost',
    },
    zh: {
      title: '羽渡',
      receiveFrom: '发送文件到 @device',
      sendFrom: '@device 分享的文件',
      pickFiles: '选择文件',
      pickFolder: '选择文件夹',
      send: '发送',
      overall: '总进度',
      waiting: '等待 @device 接受…',
      declined: '对方拒绝了接收。',
      refused: '未发送：@reason',
      sending: '正在发送第 @done 个，共 @count 个…',
      sent: '已发送 @count 个文件。',
      failed: '发送已停止：@reason',
      chosen: '已选择 @count 个文件（@size）',
      download: '下载',
      downloadNamed: '下载 @name',
      downloadAll: '全部下载',
      noFiles: '已没有分享的文件。',
      ended: '此分享已结束。',
      fingerprintTitle: '证书指纹',
      fingerprintHelp: '浏览器提示此网站的证书不受信任，因为证书由设备自己生成。下面的指纹应与应用中二维码旁显示的一致。',
      connection: '连接已断开',
    },
  };
  const languages = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || 'en'];
  const lang = String(languages[0]).toLowerCase().startsWith('zh') ? 'zh' : 'en';
  document.documentElement.lang = lang === 'zh' ? 'zh-CN' : 'en';
  function t(key, values) {
    let text = texts[lang][key];
    // One pass, so a value holding "@x" stays as it is.
    return text.replace(/@(\w+)/g, (whole, name) => (values && name in values ? String(values[name]) : whole));
  }
  function $(id) { return document.getElementById(id); }
  function size(bytes) {
    const units = lang === 'zh' ? ['字节', 'KB', 'MB', 'GB', 'TB'] : ['B', 'KB', 'MB', 'GB', 'TB'];
    let value = bytes;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) { value /= 1024; unit++; }
    return (unit === 0 ? String(value) : value.toFixed(value < 10 ? 1 : 0)) + ' ' + units[unit];
  }
  function status(text, kind) {
    const box = $('status');
    box.textContent = text;
    box.className = kind || '';
  }
  const base = location.pathname.endsWith('/') ? location.pathname : location.pathname + '/';
  let device = '';

  document.title = t('title');
  $('title').textContent = t('title');
  $('fingerprint-title').textContent = t('fingerprintTitle');
  $('fingerprint-help').textContent = t('fingerprintHelp');

  fetch(base + 'info', { cache: 'no-store' })
    .then((r) => { if (!r.ok) throw new Error(String(r.status)); return r.json(); })
    .then((info) => {
      device = info.device || '';
      $('fingerprint').textContent = info.fingerprint || '';
      if (info.kind === 'receive') setUpReceive(); else setUpSend(info.files || []);
    })
    .catch(() => status(t('ended'), 'error'));

  // ---- sending the visitor's files to the device

  function setUpReceive() {
    $('device').textContent = t('receiveFrom', { device });
    $('receive').hidden = false;
    $('pick-files-text').textContent = t('pickFiles');
    $('pick-folder-text').textContent = t('pickFolder');
    $('send').textContent = t('send');
    $('overall-label').textContent = t('overall');
    const folder = $('pick-folder');
    if ('webkitdirectory' in folder) {
      folder.webkitdirectory = true;
      $('pick-folder-label').hidden = false;
    }
    let chosen = [];
    const onPick = (event) => {
      chosen = Array.from(event.target.files || []);
      showChosen(chosen);
      $('send').disabled = chosen.length === 0;
    };
    $('pick-files').addEventListener('change', onPick);
    folder.addEventListener('change', onPick);
    $('send').addEventListener('click', () => {
      if (chosen.length) sendFiles(chosen);
    });
  }

  function showChosen(files) {
    const list = $('upload-list');
    list.replaceChildren();
    let total = 0;
    files.forEach((file, i) => {
      total += file.size;
      const item = document.createElement('li');
      const name = document.createElement('span');
      name.className = 'name';
      name.id = 'upload-name-' + i;
      name.textContent = file.name;
      const bytes = document.createElement('span');
      bytes.className = 'size';
      bytes.textContent = size(file.size);
      const bar = document.createElement('progress');
      bar.id = 'upload-progress-' + i;
      bar.max = Math.max(file.size, 1);
      bar.value = 0;
      bar.setAttribute('aria-labelledby', name.id);
      item.append(name, bytes, bar);
      list.append(item);
    });
    $('overall').max = Math.max(total, 1);
    $('overall').value = 0;
    $('overall-row').hidden = files.length === 0;
    status(files.length ? t('chosen', { count: files.length, size: size(total) }) : '');
  }

  function setBusy(busy) {
    $('send').disabled = busy;
    $('pick-files').disabled = busy;
    $('pick-folder').disabled = busy;
  }

  async function sendFiles(files) {
    setBusy(true);
    status(t('waiting', { device }));
    let answer;
    try {
      const response = await fetch(base + 'offer', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ files: files.map((f) => ({ name: f.name, size: f.size })) }),
      });
      answer = await response.json();
      if (!response.ok) {
        status(t('refused', { reason: answer.error || response.status }), 'error');
        setBusy(false);
        return;
      }
    } catch (e) {
      status(t('refused', { reason: t('connection') }), 'error');
      setBusy(false);
      return;
    }
    if (answer.rejected) {
      status(answer.rejectReason === 'User declined' ? t('declined') : t('refused', { reason: answer.rejectReason }), 'error');
      setBusy(false);
      return;
    }
    const ids = Object.keys(answer.files || {});
    let before = 0;
    for (let i = 0; i < files.length; i++) {
      status(t('sending', { done: i + 1, count: files.length }));
      try {
        await upload(files[i], ids[i], answer.sessionId, i, before);
      } catch (reason) {
        status(t('failed', { reason }), 'error');
        setBusy(false);
        return;
      }
      before += files[i].size;
    }
    $('overall').value = $('overall').max;
    status(t('sent', { count: files.length }), 'ok');
    setBusy(false);
  }

  function upload(file, id, session, index, before) {
    return new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open('POST', base + 'upload/' + encodeURIComponent(id));
      request.setRequestHeader('X-Wispline-Session', session);
      request.setRequestHeader('Content-Type', 'application/octet-stream');
      const bar = $('upload-progress-' + index);
      request.upload.onprogress = (event) => {
        bar.value = event.loaded;
        $('overall').value = before + event.loaded;
      };
      request.onload = () => {
        if (request.status === 200) {
          bar.value = bar.max;
          resolve();
          return;
        }
        let reason = String(request.status);
        try { reason = JSON.parse(request.responseText).error || reason; } catch (e) { /* not JSON */ }
        reject(reason);
      };
      request.onerror = () => reject(t('connection'));
      request.send(file);
    });
  }

  // ---- the files the device shares

  function setUpSend(files) {
    $('device').textContent = t('sendFrom', { device });
    $('send-section').hidden = false;
    const list = $('download-list');
    if (!files.length) {
      status(t('noFiles'));
      $('download-all').hidden = true;
      return;
    }
    const links = [];
    files.forEach((file, i) => {
      const item = document.createElement('li');
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = file.name;
      const bytes = document.createElement('span');
      bytes.className = 'size';
      bytes.textContent = size(file.size);
      const link = document.createElement('a');
      link.className = 'button secondary';
      link.href = base + 'files/' + i;
      link.setAttribute('download', file.name);
      link.textContent = t('download');
      link.setAttribute('aria-label', t('downloadNamed', { name: file.name }));
      link.id = 'download-' + i;
      item.append(name, bytes, link);
      list.append(item);
      links.push(link);
    });
    $('download-all').textContent = t('downloadAll');
    $('download-all').addEventListener('click', async () => {
      // One after another: a browser may refuse many downloads started at once.
      for (const link of links) {
        link.click();
        await new Promise((resolve) => setTimeout(resolve, 1500));
      }
    });
  }
})();
