'use strict';

const STATE_NAMES = { ready: '就绪', running: '倒计时中', paused: '已暂停', ended: '时间到' };

const $ = (id) => document.getElementById(id);

function show(status) {
  $('shown').textContent = status.shown;
  $('title').textContent = status.title;
  const display = status.display === 'open' ? '全屏已打开' : '全屏已关闭';
  $('state').textContent = `${display} · ${STATE_NAMES[status.state] || status.state}`;
  document.body.dataset.display = status.display;
  document.body.dataset.state = status.state;
  // One button, as F4: it carries a paused run on.
  $('pause').textContent = status.state === 'paused' ? '继续' : '暂停';
}

function showError(text) {
  const box = $('error');
  box.textContent = text || '';
  box.hidden = !text;
}

// The settings that were filled in, typed as the API takes them.
function settings() {
  const body = {};
  for (const field of $('settings').elements) {
    if (!field.name) continue; // the fieldset holds no value
    const value = field.value.trim();
    if (value === '') continue;
    if (['scroll', 'overtime', 'sound'].includes(field.name)) body[field.name] = value === 'true';
    else if (field.name === 'warning') body.warning = value.split(/\s+/);
    else body[field.name] = value;
  }
  return body;
}

async function act(name) {
  showError('');
  try {
    const init = { method: 'POST', headers: { 'Content-Type': 'application/json' } };
    if (name === 'open') init.body = JSON.stringify(settings());
    const response = await fetch(`/api/v1/${name}`, init);
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) {
      showError(`未执行：${answer.error || response.status}`);
      return;
    }
    show(answer);
  } catch (e) {
    showError('连接不到程序');
  }
}

let retry = 500;
function listen() {
  const socket = new WebSocket(`ws://${location.host}/api/v1/events`);
  socket.onopen = () => {
    retry = 500;
    $('link').textContent = '已连接';
    $('link').classList.remove('off');
  };
  socket.onmessage = (event) => show(JSON.parse(event.data));
  socket.onclose = () => {
    $('link').textContent = '连接中断，正在重连…';
    $('link').classList.add('off');
    setTimeout(listen, retry);
    retry = Math.min(retry * 2, 10000);
  };
}

for (const name of ['open', 'start', 'pause', 'reset', 'close']) {
  $(name).addEventListener('click', () => act(name));
}
$('settings').addEventListener('submit', (event) => event.preventDefault());
listen();
