// Formats embedded bodies with prettier, as a caller of the embedded-format plan would.
// stdin: JSON [[region id, language, prepared body], ...]; stdout: JSON
// {"provider": "prettier@X.Y.Z", "replies": [[region id, formatted text], ...]}.
// argv[2] is the folder whose node_modules holds prettier.
const path = require('path');
const prettier = require(path.join(process.argv[2], 'node_modules', 'prettier'));

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', async () => {
  const replies = [];
  for (const [id, language, body] of JSON.parse(input)) {
    const parser = language === 'css' ? 'css' : 'babel';
    replies.push([id, await prettier.format(body, { parser })]);
  }
  process.stdout.write(JSON.stringify({ provider: 'prettier@' + prettier.version, replies }));
});
